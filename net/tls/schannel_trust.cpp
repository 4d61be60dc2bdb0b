/*
 * Turns PEM files into CryptoAPI objects and decides whether a server's certificate is accepted.
 * Reading goes one way: file text, base64 blocks, DER bytes, then a memory store of certificates
 * or an RSA key imported into a provider. verification_failure lets CryptoAPI build the chain,
 * then asks in a fixed order whether its top is anchored, whether the name fits and whether the
 * rest is sound; the first answer that is not empty is the result.
 */
#include "net/tls/schannel_trust.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "net/address.h"
#include "net/tls/certificate_names.h"

namespace net {

namespace {

constexpr DWORD encoding = X509_ASN_ENCODING;  // what Schannel takes a client certificate in
// Far more than any chain or bundle of issuers; a larger file is not one.
constexpr std::size_t most_pem_bytes = 16 * 1024 * 1024;

bool read_file(const std::string& file, std::string& text, std::string& failure) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    failure = std::strerror(errno);
    return false;
  }
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // The bound also keeps every later length within the DWORD that CryptoAPI counts in.
  if (in.bad() || text.size() > most_pem_bytes) {
    failure = in.bad() ? "it cannot be read" : "it is too large to be a PEM file";
    return false;
  }
  return true;
}

// The DER bytes of each PEM block of `text` labelled `label` ("CERTIFICATE"), in order.
std::vector<std::string> pem_blocks(const std::string& text, const std::string& label) {
  std::vector<std::string> blocks;
  const std::string begin = "-----BEGIN " + label + "-----", end = "-----END " + label + "-----";
  for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at)) {
    const std::size_t body = at + begin.size();
    const std::size_t stop = text.find(end, body);
    // A block without its end line stops the search; the blocks before it are kept.
    if (stop == std::string::npos) {
      break;
    }
    DWORD size = 0;
    const char* base64 = text.data() + body;
    const auto length = static_cast<DWORD>(stop - body);
    // The first call has no buffer and gives only the size needed; the second decodes and sets
    // `size` to the bytes written. A block that does not decode is left out of the result.
    if (CryptStringToBinaryA(base64, length, CRYPT_STRING_BASE64, nullptr, &size, nullptr,
                             nullptr)) {
      std::string der(size, '\0');
      if (CryptStringToBinaryA(base64, length, CRYPT_STRING_BASE64,
                               reinterpret_cast<BYTE*>(&der[0]), &size, nullptr, nullptr)) {
        der.resize(size);
        blocks.push_back(std::move(der));
      }
    }
    at = stop + end.size();
  }
  return blocks;
}

// What CryptDecodeObjectEx gives, freed with LocalFree.
struct Decoded {
  void* data = nullptr;
  DWORD size = 0;
  // LocalFree takes null, so an object that never decoded anything ends the same way.
  ~Decoded() { LocalFree(data); }
  // The system allocates one block that holds the structure and what its pointers lead to, so
  // nothing read from it may outlive this object. Use an object for one decode: a second would
  // overwrite the pointer to the first block.
  bool decode(LPCSTR type, std::string_view der) {
    return CryptDecodeObjectEx(X509_ASN_ENCODING, type, reinterpret_cast<const BYTE*>(der.data()),
                               static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                               &data, &size) != FALSE;
  }
};

// One DER element of `der` with the tag `tag`: its content, and `der` moves past it. False when
// the next element is not one.
bool take_element(std::string_view& der, unsigned char tag, std::string_view& content) {
  if (der.size() < 2 || static_cast<unsigned char>(der[0]) != tag) {
    return false;
  }
  // A length byte below 0x80 is the length itself; 0x81 to 0x84 say how many bytes of length
  // follow, the highest first. `30 82 01 0A` has two of them, so the header is 4 bytes and the
  // length 266.
  std::size_t length = static_cast<unsigned char>(der[1]), header = 2;
  if (length > 0x80 && length <= 0x84) {
    const std::size_t digits = length - 0x80;
    header += digits;
    if (der.size() < header) {
      return false;
    }
    length = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      length = length << 8 | static_cast<unsigned char>(der[2 + i]);
    }
  } else if (length >= 0x80) {
    return false;
  }
  // The header is known to fit by now, so this subtraction cannot wrap, while header + length
  // could where size_t has 32 bits.
  if (der.size() - header < length) {
    return false;
  }
  content = der.substr(header, length);
  der.remove_prefix(header + length);
  return true;
}

// The RSAPrivateKey inside a PKCS #8 PrivateKeyInfo, or empty with `failure` saying why.
std::string rsa_key_of_pkcs8(std::string_view der, std::string& failure) {
  constexpr unsigned char sequence = 0x30, integer = 0x02, oid = 0x06, octets = 0x04;
  static const std::string_view rsa_oid("\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01", 9);
  std::string_view info, version, algorithm, algorithm_oid, key;
  // The fields must be taken in this order, which || keeps: the outer sequence's content becomes
  // `info`, and each later take moves `info` on to the next field. Of the algorithm only its OID
  // is read.
  if (!take_element(der, sequence, info) || !take_element(info, integer, version) ||
      !take_element(info, sequence, algorithm) || !take_element(algorithm, oid, algorithm_oid) ||
      !take_element(info, octets, key)) {
    failure = "its private key cannot be read";
    return "";
  }
  if (algorithm_oid != rsa_oid) {
    failure = "only RSA keys are taken on Windows";
    return "";
  }
  return std::string(key);
}

// The PKCS #1 RSAPrivateKey of a PEM key file's text, or empty with `failure` saying why.
std::string rsa_private_key(const std::string& text, std::string& failure) {
  // The dashes are part of the text searched for, so "PRIVATE KEY" below does not find an "RSA
  // PRIVATE KEY" block. Where a file holds several keys of one label, the first counts.
  std::vector<std::string> keys = pem_blocks(text, "RSA PRIVATE KEY");
  if (!keys.empty()) {
    return keys.front();
  }
  keys = pem_blocks(text, "PRIVATE KEY");
  if (!keys.empty()) {
    return rsa_key_of_pkcs8(keys.front(), failure);
  }
  // These labels are looked for only to word the refusal; their keys are not used.
  failure = !pem_blocks(text, "ENCRYPTED PRIVATE KEY").empty()
                ? "the key is encrypted; give it unencrypted, readable by you alone"
            : !pem_blocks(text, "EC PRIVATE KEY").empty() ? "only RSA keys are taken on Windows"
                                                          : "no PEM private key in it";
  return "";
}

// Compares the public half of the key held by `provider` with the certificate's. The export runs
// twice, first for the size, because the data that the structure points to lies behind it in the
// same buffer.
bool same_public_key(HCRYPTPROV provider, PCCERT_CONTEXT certificate) {
  DWORD size = 0;
  if (!CryptExportPublicKeyInfo(provider, AT_KEYEXCHANGE, X509_ASN_ENCODING, nullptr, &size)) {
    return false;
  }
  std::vector<BYTE> bytes(size);
  auto* info = reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(bytes.data());
  return CryptExportPublicKeyInfo(provider, AT_KEYEXCHANGE, X509_ASN_ENCODING, info, &size) &&
         CertComparePublicKeyInfo(X509_ASN_ENCODING, &certificate->pCertInfo->SubjectPublicKeyInfo,
                                  info);
}

// The certificate's names of `type` from its subjectAltName, as bytes.
std::vector<std::string> alternative_names(PCCERT_CONTEXT certificate, DWORD type) {
  // Types other than the IP address are read through pwszDNSName, so the DNS name is the other one
  // to ask for. A missing extension, or one that does not decode, gives an empty list.
  std::vector<std::string> names;
  const CERT_INFO* info = certificate->pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  Decoded decoded;
  if (extension == nullptr ||
      !decoded.decode(X509_ALTERNATE_NAME,
                      std::string_view(reinterpret_cast<const char*>(extension->Value.pbData),
                                       extension->Value.cbData))) {
    return names;
  }
  const auto* alternatives = static_cast<const CERT_ALT_NAME_INFO*>(decoded.data);
  for (DWORD i = 0; i < alternatives->cAltEntry; ++i) {
    const CERT_ALT_NAME_ENTRY& entry = alternatives->rgAltEntry[i];
    if (entry.dwAltNameChoice != type) {
      continue;
    }
    // An address stays raw bytes, four for IPv4 and sixteen for IPv6, and can hold zeros, hence
    // the explicit length.
    if (type == CERT_ALT_NAME_IP_ADDRESS) {
      names.emplace_back(reinterpret_cast<const char*>(entry.IPAddress.pbData),
                         entry.IPAddress.cbData);
    } else {
      std::string name;
      for (const wchar_t* c = entry.pwszDNSName; *c != L'\0'; ++c) {
        name.push_back(*c < 0x80 ? static_cast<char>(*c) : '\x7f');  // no ASCII name matches it
      }
      names.push_back(std::move(name));
    }
  }
  return names;
}

std::string common_name(PCCERT_CONTEXT certificate) {
  // Without a common name this stays empty, and certificate_name_matches refuses an empty pattern.
  char name[256] = "";
  CertGetNameStringA(certificate, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME),
                     name, sizeof name);
  return name;
}

// As OpenSSL checks a name: an IP address against the certificate's IP addresses alone; a host
// name against its DNS names, or its common name where it has none.
std::string name_failure(PCCERT_CONTEXT server, const std::string& peer_name) {
  const HostText host = read_host_text(peer_name);
  if (host.kind == HostText::Kind::ipv4) {
    // Four bytes are compared with the certificate's raw bytes, so a sixteen-byte IPv6 entry is
    // never equal.
    const std::string address(reinterpret_cast<const char*>(host.address.bytes.data()), 4);
    for (const std::string& named : alternative_names(server, CERT_ALT_NAME_IP_ADDRESS)) {
      if (named == address) {
        return "";
      }
    }
    return "IP address mismatch";
  }
  std::vector<std::string> names = alternative_names(server, CERT_ALT_NAME_DNS_NAME);
  if (names.empty()) {
    names.push_back(common_name(server));
  }
  for (const std::string& name : names) {
    if (certificate_name_matches(name, peer_name)) {
      return "";
    }
  }
  return "hostname mismatch";
}

bool in_store(HCERTSTORE store, PCCERT_CONTEXT certificate) {
  PCCERT_CONTEXT found =
      CertFindCertificateInStore(store, encoding, 0, CERT_FIND_EXISTING, certificate, nullptr);
  // Only whether something was found matters, so the reference is given back at once; null is
  // accepted here.
  CertFreeCertificateContext(found);
  return found != nullptr;
}

// Why the chain's top does not make it trusted, or empty when it does.
std::string issuer_failure(const CERT_SIMPLE_CHAIN& chain, HCERTSTORE trusted, DWORD errors) {
  // Elements run from the server's certificate upwards, so the last is the top. The caller has
  // made sure that there is at least one.
  const CERT_CHAIN_ELEMENT& top = *chain.rgpElement[chain.cElement - 1];
  // With a trusted file, only membership in it counts: a private root listed there passes although
  // the system calls it untrusted, and a root of the system that is not listed fails. Without a
  // file, the system's two status bits decide.
  const bool anchored =
      trusted != nullptr
          ? in_store(trusted, top.pCertContext)
          : (errors & (CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN)) == 0;
  if (anchored) {
    return "";
  }
  // A top that another certificate signed means that the search for its issuer ended without one.
  if ((top.TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED) == 0) {
    return "unable to get local issuer certificate";
  }
  return chain.cElement == 1 ? "self-signed certificate"
                             : "self-signed certificate in certificate chain";
}

// What else is wrong with the chain, in OpenSSL's words; empty when nothing is.
std::string chain_failure(const CERT_SIMPLE_CHAIN& chain, DWORD errors) {
  // The chain's status tells neither which certificate is out of its time nor on which side, so
  // the elements are asked. CertVerifyTimeValidity takes nullptr as now and gives -1 before the
  // start and 1 after the end. If no element carries the bit, the last test below still catches
  // it.
  if ((errors & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
    for (DWORD i = 0; i < chain.cElement; ++i) {
      const CERT_CHAIN_ELEMENT& element = *chain.rgpElement[i];
      if ((element.TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) != 0) {
        return CertVerifyTimeValidity(nullptr, element.pCertContext->pCertInfo) < 0
                   ? "certificate is not yet valid"
                   : "certificate has expired";
      }
    }
  }
  // Where several bits are set, the first row that fits gives the reason, so the order of the rows
  // matters.
  static const struct {
    DWORD error;
    const char* reason;
  } reasons[] = {
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "certificate signature failure"},
      {CERT_TRUST_IS_REVOKED, "certificate revoked"},
      {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "unsupported certificate purpose"},
      {CERT_TRUST_INVALID_BASIC_CONSTRAINTS, "invalid CA certificate"},
      {CERT_TRUST_IS_CYCLIC, "unable to get local issuer certificate"},
  };
  for (const auto& entry : reasons) {
    if ((errors & entry.error) != 0) {
      return entry.reason;
    }
  }
  // What no check was asked for: revocation unknown, offline.
  const DWORD unasked = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION |
                        CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN;
  // The untrusted-root and partial-chain bits are masked because issuer_failure has judged them,
  // and they may still be set on a chain that a trusted file anchors. Any other bit left refuses
  // the chain, even one without words of its own.
  if ((errors & ~unasked) != 0) {
    char text[64];
    std::snprintf(text, sizeof text, "the chain is not valid (status 0x%lx)",
                  static_cast<unsigned long>(errors & ~unasked));
    return text;
  }
  return "";
}

}  // namespace

// The store returned is the caller's to close; the failures after it is opened close it here.
HCERTSTORE read_certificates(const std::string& file, std::string& failure) {
  std::string text;
  if (!read_file(file, text, failure)) {
    return nullptr;
  }
  const std::vector<std::string> blocks = pem_blocks(text, "CERTIFICATE");
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr);
  if (store == nullptr) {
    failure = "no store can be made for it";
    return nullptr;
  }
  for (const std::string& der : blocks) {
    // One certificate that cannot be added refuses the whole file. With CERT_STORE_ADD_ALWAYS a
    // repeated certificate becomes one more entry instead of an error.
    if (!CertAddEncodedCertificateToStore(
            store, encoding, reinterpret_cast<const BYTE*>(der.data()),
            static_cast<DWORD>(der.size()), CERT_STORE_ADD_ALWAYS, nullptr)) {
      failure = "a certificate in it cannot be read";
      CertCloseStore(store, 0);
      return nullptr;
    }
  }
  if (blocks.empty()) {
    failure = "no PEM certificate in it";
    CertCloseStore(store, 0);
    return nullptr;
  }
  return store;
}

// The key is imported and compared before it is bound, so `certificate` never carries a key that
// is not its own. A mismatch is told by `key_mismatch` alone, with no text added to `failure`.
bool bind_private_key(PCCERT_CONTEXT certificate, const std::string& key_file, HCRYPTPROV& provider,
                      bool& key_mismatch, std::string& failure) {
  key_mismatch = false;
  std::string text;
  if (!read_file(key_file, text, failure)) {
    return false;
  }
  const std::string rsa = rsa_private_key(text, failure);
  Decoded blob;
  if (rsa.empty() || !blob.decode(PKCS_RSA_PRIVATE_KEY, rsa)) {
    // rsa_private_key has already said why when it found no usable key; this text is for one that
    // was found but does not decode. `failure` must therefore come in empty, or an old text would
    // stand in its place.
    if (failure.empty()) {
      failure = "its RSA key cannot be read";
    }
    return false;
  }
  HCRYPTKEY key = 0;
  // CRYPT_VERIFYCONTEXT gives a provider without a named container, so the key is not stored
  // beyond it. The decoded blob already has the form that CryptImportKey takes.
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) ||
      !CryptImportKey(provider, static_cast<const BYTE*>(blob.data), blob.size, 0, CRYPT_EXPORTABLE,
                      &key)) {
    failure = "the system does not take its RSA key";
    return false;
  }
  // This gives up the handle only: the key pair stays in the provider, where same_public_key and
  // the binding below reach it as AT_KEYEXCHANGE.
  CryptDestroyKey(key);
  if (!same_public_key(provider, certificate)) {
    key_mismatch = true;
    return false;
  }
  CERT_KEY_CONTEXT bound{};
  bound.cbSize = sizeof bound;
  bound.hCryptProv = provider;
  bound.dwKeySpec = AT_KEYEXCHANGE;
  if (!CertSetCertificateContextProperty(certificate, CERT_KEY_CONTEXT_PROP_ID, 0, &bound)) {
    failure = "the system does not bind the key to the certificate";
    return false;
  }
  return true;
}

std::string verification_failure(PCCERT_CONTEXT server, HCERTSTORE trusted,
                                 const std::string& peer_name) {
  // The issuers are looked for among what the server sent and the trusted file's.
  HCERTSTORE issuers = CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr);
  if (issuers == nullptr) {
    return "no store can be made for the server's certificates";
  }
  CertAddStoreToCollection(issuers, server->hCertStore, 0, 0);
  if (trusted != nullptr) {
    CertAddStoreToCollection(issuers, trusted, 0, 0);
  }
  // The chain must allow server authentication; one that does not gets
  // CERT_TRUST_IS_NOT_VALID_FOR_USAGE, which chain_failure words as an unsupported purpose.
  LPSTR server_use = const_cast<LPSTR>(szOID_PKIX_KP_SERVER_AUTH);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
  para.RequestedUsage.Usage.cUsageIdentifier = 1;
  para.RequestedUsage.Usage.rgpszUsageIdentifier = &server_use;
  PCCERT_CHAIN_CONTEXT chain = nullptr;
  // Success here means only that a chain was made, not that it is trusted: that verdict is in its
  // status bits, read below.
  const bool built =
      CertGetCertificateChain(nullptr, server, nullptr, issuers, &para, 0, nullptr, &chain);
  CertCloseStore(issuers, 0);
  // issuer_failure reads the last element, so an empty chain must not get that far.
  if (!built || chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    if (chain != nullptr) {
      CertFreeCertificateChain(chain);
    }
    return "unable to get local issuer certificate";
  }
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  // The order settles which reason is shown when several hold: a certificate that is both
  // self-signed and expired, with no issuer trusted, is reported as self-signed.
  std::string failure = issuer_failure(simple, trusted, errors);
  if (failure.empty()) {
    failure = name_failure(server, peer_name);
  }
  if (failure.empty()) {
    failure = chain_failure(simple, errors);
  }
  CertFreeCertificateChain(chain);
  return failure;
}

}  // namespace net
