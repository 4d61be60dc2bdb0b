// TLS with the system's own provider on Windows (SSPI's Schannel): the handshake, records and
// close are Schannel's; the certificates are read and judged by schannel_trust, as OpenSSL would.
#include "net/tls/tls_stream.h"

#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include <algorithm>
#include <cstring>

#include "net/address.h"
#include "net/tls/schannel_trust.h"

namespace net {

namespace {

// Schannel's words for what a server or a handshake can do wrong; its other numbers are given
// as numbers.
std::string schannel_failure(SECURITY_STATUS status) {
  static const struct {
    SECURITY_STATUS status;
    const char* text;
  } known[] = {
      {SEC_E_ALGORITHM_MISMATCH, "no protocol version or cipher in common with the server"},
      {SEC_E_UNSUPPORTED_FUNCTION, "no protocol version in common with the server"},
      {SEC_E_ILLEGAL_MESSAGE, "the server sent what TLS does not allow"},
      {SEC_E_MESSAGE_ALTERED, "a record was altered on its way"},
      {SEC_E_DECRYPT_FAILURE, "a record cannot be decrypted"},
      {SEC_E_INVALID_TOKEN, "the server sent what is not TLS"},
      {SEC_E_CERT_UNKNOWN, "the server refused the client's certificate"},
      {SEC_E_INTERNAL_ERROR, "Schannel failed within"},
      {SEC_E_NO_CREDENTIALS, "the client's certificate cannot be used"},
  };
  for (const auto& entry : known) {
    if (entry.status == status) {
      return entry.text;
    }
  }
  char text[48];
  std::snprintf(text, sizeof text, "Schannel error 0x%08lx", static_cast<unsigned long>(status));
  return text;
}

// The content type of a record that is an alert, before TLS 1.3 hides it.
constexpr unsigned char alert_record = 21;

// A TLS record's header says how long it is: true when `bytes` begin with a whole one, which
// the socket will not announce again.
bool whole_record_held(const std::string& bytes) {
  constexpr std::size_t header = 5;
  if (bytes.size() < header) {
    return false;
  }
  const std::size_t length =
      (static_cast<unsigned char>(bytes[3]) << 8) | static_cast<unsigned char>(bytes[4]);
  return bytes.size() >= header + length;
}

// The socket's own receive, for the session's bytes: the count, 0 at the server's close, -1 when
// nothing is there yet, -2 on failure (last_socket_error() says which).
int receive_into(SOCKET handle, std::string& bytes) {
  constexpr std::size_t piece = 16 * 1024 + 512;  // a whole record, with room to spare
  const std::size_t held = bytes.size();
  bytes.resize(held + piece);
  int received;
  do {
    received = static_cast<int>(::recv(handle, &bytes[held], static_cast<int>(piece), 0));
  } while (received == SOCKET_ERROR && last_call_interrupted());
  bytes.resize(held + (received > 0 ? received : 0));
  if (received == SOCKET_ERROR) {
    return last_call_would_block() ? -1 : -2;
  }
  return received;
}

constexpr DWORD context_requests = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                                   ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                                   ISC_REQ_STREAM | ISC_REQ_MANUAL_CRED_VALIDATION |
                                   ISC_REQ_USE_SUPPLIED_CREDS;

std::wstring wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

}  // namespace

struct TlsContext::Parts {
  CredHandle credentials{};
  bool has_credentials = false;
  bool insecure = false;
  HCERTSTORE trusted = nullptr;  // the CA file's issuers; none: the system's
  HCERTSTORE client_chain = nullptr;
  HCRYPTPROV client_key = 0;
  ~Parts() {
    if (has_credentials) {
      FreeCredentialsHandle(&credentials);
    }
    if (trusted != nullptr) {
      CertCloseStore(trusted, 0);
    }
    if (client_chain != nullptr) {
      CertCloseStore(client_chain, 0);
    }
    if (client_key != 0) {
      CryptReleaseContext(client_key, 0);
    }
  }
};

struct TlsStream::Session {
  const TlsContext::Parts* parts = nullptr;
  SOCKET handle_of_socket = INVALID_SOCKET;  // the stream's, for the close_notify at its end
  std::string peer_name;
  std::wstring sni;  // empty for an IP address, which is sent no name
  CtxtHandle context{};
  bool has_context = false;
  bool shaken = false;
  bool needs_input = false;  // the handshake waits for the server's next message
  SecPkgContext_StreamSizes sizes{};
  std::string received;  // from the socket, not yet taken by Schannel
  std::string outgoing;  // for the socket: a handshake's message, or the records of one send
  std::size_t outgoing_sent = 0;
  std::string plain;  // decrypted, not yet taken by receive()
  std::size_t plain_taken = 0;

  ~Session() {
    if (shaken) {
      send_close_notify();
    }
    if (has_context) {
      DeleteSecurityContext(&context);
    }
  }

  SECURITY_STATUS initialize(SecBufferDesc* input, SecBufferDesc* output) {
    CredHandle* credentials = const_cast<CredHandle*>(&parts->credentials);
    ULONG attributes = 0;
    const SECURITY_STATUS status = InitializeSecurityContextW(
        credentials, has_context ? &context : nullptr,
        sni.empty() ? nullptr : const_cast<wchar_t*>(sni.c_str()), context_requests, 0, 0, input, 0,
        &context, output, &attributes, nullptr);
    has_context = has_context || status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK ||
                  status == SEC_I_INCOMPLETE_CREDENTIALS;
    return status;
  }

  // One handshake step over what has been received: its message goes to `outgoing`, what it did
  // not take stays in `received`.
  SECURITY_STATUS step() {
    SecBuffer in[2] = {{static_cast<unsigned long>(received.size()), SECBUFFER_TOKEN,
                        received.empty() ? nullptr : &received[0]},
                       {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc input{SECBUFFER_VERSION, 2, in};
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc output{SECBUFFER_VERSION, 1, out};
    const SECURITY_STATUS status = initialize(has_context ? &input : nullptr, &output);
    if (out[0].pvBuffer != nullptr) {
      if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
        outgoing.append(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
      }
      FreeContextBuffer(out[0].pvBuffer);
    }
    if (status == SEC_E_OK || status == SEC_I_CONTINUE_NEEDED) {
      if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer <= received.size()) {
        received.erase(0, received.size() - in[1].cbBuffer);
      } else {
        received.clear();
      }
    }
    return status;
  }

  // Sends what `outgoing` holds as far as the socket takes it: false on failure.
  bool flush(bool& all_gone) {
    while (outgoing_sent < outgoing.size()) {
      const int sent =
          static_cast<int>(::send(handle_of_socket, outgoing.data() + outgoing_sent,
                                  static_cast<int>(outgoing.size() - outgoing_sent), send_flags()));
      if (sent == SOCKET_ERROR) {
        if (last_call_interrupted()) {
          continue;
        }
        all_gone = false;
        return last_call_would_block();
      }
      outgoing_sent += static_cast<std::size_t>(sent);
    }
    outgoing.clear();
    outgoing_sent = 0;
    all_gone = true;
    return true;
  }

  void send_close_notify() {
    DWORD type = SCHANNEL_SHUTDOWN;
    SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
    SecBufferDesc tokens{SECBUFFER_VERSION, 1, &token};
    if (ApplyControlToken(&context, &tokens) != SEC_E_OK) {
      return;
    }
    outgoing.clear();  // what a send left unsent goes unsent
    outgoing_sent = 0;
    SecBuffer out[1] = {{0, SECBUFFER_TOKEN, nullptr}};
    SecBufferDesc output{SECBUFFER_VERSION, 1, out};
    initialize(nullptr, &output);
    if (out[0].pvBuffer != nullptr) {
      outgoing.assign(static_cast<const char*>(out[0].pvBuffer), out[0].cbBuffer);
      FreeContextBuffer(out[0].pvBuffer);
    }
    bool all_gone = false;
    flush(all_gone);  // if there is room for it; the answer is not awaited
  }

  // The sizes of records, and the server's certificate judged unless the run is insecure:
  // nothing, or what is wrong with it.
  TlsFailure finish_handshake() {
    if (QueryContextAttributesW(&context, SECPKG_ATTR_STREAM_SIZES, &sizes) != SEC_E_OK) {
      return {TlsFailure::Step::record_sizes, {}, {}};
    }
    if (!parts->insecure) {
      PCCERT_CONTEXT server = nullptr;
      if (QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &server) != SEC_E_OK ||
          server == nullptr) {
        return {TlsFailure::Step::no_certificate, {}, {}};
      }
      const std::string failure = verification_failure(server, parts->trusted, peer_name);
      CertFreeCertificateContext(server);
      if (!failure.empty()) {
        return {TlsFailure::Step::not_verified, {}, failure};
      }
    }
    shaken = true;
    return {};
  }

  // The first whole record of `received`, decrypted into `plain`; a record of the handshake
  // after it (TLS 1.3's tickets, a renegotiation) is handed back to the handshake.
  SECURITY_STATUS decrypt() {
    SecBuffer buffers[4] = {
        {static_cast<unsigned long>(received.size()), SECBUFFER_DATA, &received[0]},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr},
        {0, SECBUFFER_EMPTY, nullptr}};
    SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
    const SECURITY_STATUS status = DecryptMessage(&context, &message, 0, nullptr);
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
      return status;
    }
    plain.clear();
    plain_taken = 0;
    std::size_t extra = 0;
    for (const SecBuffer& buffer : buffers) {
      if (buffer.BufferType == SECBUFFER_DATA) {
        plain.assign(static_cast<const char*>(buffer.pvBuffer), buffer.cbBuffer);
      } else if (buffer.BufferType == SECBUFFER_EXTRA) {
        extra = buffer.cbBuffer;
      }
    }
    received.erase(0, received.size() - std::min<std::size_t>(extra, received.size()));
    return status == SEC_I_RENEGOTIATE ? renegotiate() : SEC_E_OK;
  }

  // Rare enough to go through in place, each wait for the server unbounded, as OpenSSL's own.
  SECURITY_STATUS renegotiate() {
    for (int round = 0; round < 64; ++round) {
      const SECURITY_STATUS status = step();
      bool all_gone = false;
      while (flush(all_gone) && !all_gone) {
        wait_for(handle_of_socket, Direction::write, std::nullopt);
      }
      if (status == SEC_E_OK) {
        return SEC_E_OK;
      }
      if (status != SEC_E_INCOMPLETE_MESSAGE && status != SEC_I_CONTINUE_NEEDED) {
        return status;
      }
      if (status == SEC_E_INCOMPLETE_MESSAGE || received.empty()) {
        wait_for(handle_of_socket, Direction::read, std::nullopt);
        if (receive_into(handle_of_socket, received) == 0) {
          return SEC_I_CONTEXT_EXPIRED;
        }
      }
    }
    return SEC_E_INTERNAL_ERROR;
  }

  // `text` as records in `outgoing`, each as large as a record may be.
  SECURITY_STATUS encrypt(std::string_view text) {
    while (!text.empty()) {
      const std::size_t size = std::min<std::size_t>(text.size(), sizes.cbMaximumMessage);
      const std::size_t at = outgoing.size();
      outgoing.resize(at + sizes.cbHeader + size + sizes.cbTrailer);
      char* record = &outgoing[at];
      std::memcpy(record + sizes.cbHeader, text.data(), size);
      SecBuffer buffers[4] = {
          {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record},
          {static_cast<unsigned long>(size), SECBUFFER_DATA, record + sizes.cbHeader},
          {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER, record + sizes.cbHeader + size},
          {0, SECBUFFER_EMPTY, nullptr}};
      SecBufferDesc message{SECBUFFER_VERSION, 4, buffers};
      const SECURITY_STATUS status = EncryptMessage(&context, 0, &message, 0);
      if (status != SEC_E_OK) {
        outgoing.clear();
        return status;
      }
      outgoing.resize(at + buffers[0].cbBuffer + buffers[1].cbBuffer + buffers[2].cbBuffer);
      text.remove_prefix(size);
    }
    return SEC_E_OK;
  }
};

bool tls_available() {
  return true;
}

TlsContext::TlsContext(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
TlsContext::~TlsContext() = default;

std::unique_ptr<TlsContext> TlsContext::make(const TlsSettings& settings, TlsFailure& failure) {
  using Step = TlsFailure::Step;
  auto parts = std::make_unique<Parts>();
  parts->insecure = settings.insecure;
  std::string why;
  if (!settings.ca_file.empty() &&
      (parts->trusted = read_certificates(settings.ca_file, why)) == nullptr) {
    failure = {Step::ca_file, settings.ca_file, why};
    return nullptr;
  }
  PCCERT_CONTEXT client = nullptr;
  if (!settings.cert_file.empty()) {
    if ((parts->client_chain = read_certificates(settings.cert_file, why)) == nullptr) {
      failure = {Step::certificate_file, settings.cert_file, why};
      return nullptr;
    }
    client = CertEnumCertificatesInStore(parts->client_chain, nullptr);
    const std::string& key_file =
        settings.key_file.empty() ? settings.cert_file : settings.key_file;
    bool mismatch = false;
    if (!bind_private_key(client, key_file, parts->client_key, mismatch, why)) {
      CertFreeCertificateContext(client);
      failure = mismatch ? TlsFailure{Step::key_mismatch, key_file, {}}
                         : TlsFailure{Step::key_file, key_file, why};
      return nullptr;
    }
  }
  SCHANNEL_CRED credentials{};
  credentials.dwVersion = SCHANNEL_CRED_VERSION;
  credentials.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  credentials.cCreds = client != nullptr ? 1 : 0;
  credentials.paCred = client != nullptr ? &client : nullptr;
  // Systems before TLS 1.3 refuse to be offered it: they are offered TLS 1.2 alone.
  SECURITY_STATUS status = SEC_E_UNSUPPORTED_FUNCTION;
  for (const DWORD versions :
       {DWORD{SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT}, DWORD{SP_PROT_TLS1_2_CLIENT}}) {
    credentials.grbitEnabledProtocols = versions;
    status = AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W),
                                       SECPKG_CRED_OUTBOUND, nullptr, &credentials, nullptr,
                                       nullptr, &parts->credentials, nullptr);
    if (status == SEC_E_OK) {
      break;
    }
  }
  CertFreeCertificateContext(client);
  if (status != SEC_E_OK) {
    failure = {Step::starting, {}, schannel_failure(status)};
    return nullptr;
  }
  parts->has_credentials = true;
  return std::unique_ptr<TlsContext>(new TlsContext(std::move(parts)));
}

TlsStream::TlsStream(const TlsContext& context, SOCKET handle, const std::string& peer_name)
    : session_(std::make_unique<Session>()), handle_(handle) {
  session_->parts = &context.parts();
  session_->peer_name = peer_name;
  session_->handle_of_socket = handle;
  if (read_host_text(peer_name).kind == HostText::Kind::name) {
    session_->sni = wide(peer_name);
  }
}

TlsStream::~TlsStream() = default;

TlsStream::Shaken TlsStream::handshake_step() {
  Session& s = *session_;
  // Each round ends the step or takes the handshake on; a handshake takes a few.
  for (int round = 0; round < 64; ++round) {
    bool all_gone = false;
    if (!s.flush(all_gone)) {
      failure_ = {TlsFailure::Step::said, {}, error_text(last_socket_error())};
      return Shaken::failed;
    }
    if (!all_gone) {
      return Shaken::wants_write;
    }
    if (s.shaken) {
      return Shaken::done;
    }
    if (s.needs_input) {
      const int got = receive_into(handle_, s.received);
      if (got == -1) {
        return Shaken::wants_read;
      }
      if (got <= 0) {
        failure_ = got == 0
                       ? TlsFailure{TlsFailure::Step::closed_in_handshake, {}, {}}
                       : TlsFailure{TlsFailure::Step::said, {}, error_text(last_socket_error())};
        return Shaken::failed;
      }
    }
    const SECURITY_STATUS status = s.step();
    s.needs_input = status == SEC_E_INCOMPLETE_MESSAGE ||
                    (status == SEC_I_CONTINUE_NEEDED && s.received.empty());
    if (status == SEC_E_OK) {
      failure_ = s.finish_handshake();
      if (failure_.failed()) {
        return Shaken::failed;
      }
    } else if (status != SEC_E_INCOMPLETE_MESSAGE && status != SEC_I_CONTINUE_NEEDED &&
               status != SEC_I_INCOMPLETE_CREDENTIALS) {
      failure_ = {TlsFailure::Step::said, {}, schannel_failure(status)};
      return Shaken::failed;
    }
  }
  failure_ = {TlsFailure::Step::handshake_unended, {}, {}};
  return Shaken::failed;
}

int TlsStream::receive(std::string& chunk) {
  Session& s = *session_;
  // Bounded: each round decrypts a record or reads the socket once.
  for (int round = 0; round < 1024; ++round) {
    if (s.plain_taken < s.plain.size()) {
      const std::size_t count = std::min(receive_size_, s.plain.size() - s.plain_taken);
      chunk.assign(s.plain, s.plain_taken, count);
      s.plain_taken += count;
      return static_cast<int>(count);
    }
    if (whole_record_held(s.received)) {
      const bool alert = static_cast<unsigned char>(s.received[0]) == alert_record;
      const SECURITY_STATUS status = s.decrypt();
      // Wine gives a close_notify as an alert record with no data, where Windows says
      // SEC_I_CONTEXT_EXPIRED.
      if (status == SEC_E_OK && !(alert && s.plain.empty())) {
        continue;
      }
      chunk.clear();
      if (status != SEC_I_CONTEXT_EXPIRED && status != SEC_E_OK) {
        failure_ = {TlsFailure::Step::said, {}, schannel_failure(status)};
      }
      return 0;
    }
    const int got = receive_into(handle_, s.received);
    if (got <= 0) {
      chunk.clear();
      if (got == -2) {
        failure_ = {TlsFailure::Step::said, {}, error_text(last_socket_error())};
      }
      // A server that closes without its close_notify has closed, as a plain connection would.
      return got == -1 ? -1 : 0;
    }
  }
  chunk.clear();
  return -1;
}

Sent TlsStream::send_now(std::string_view text, Limit, std::size_t& taken) {
  Session& s = *session_;
  taken = 0;
  if (text.empty()) {
    return Sent::all;
  }
  if (s.outgoing.empty()) {
    const SECURITY_STATUS status = s.encrypt(text);
    if (status != SEC_E_OK) {
      failure_ = {TlsFailure::Step::said, {}, schannel_failure(status)};
      return Sent::failed;
    }
  }
  bool all_gone = false;
  if (!s.flush(all_gone)) {
    failure_ = {TlsFailure::Step::said, {}, error_text(last_socket_error())};
    return Sent::failed;
  }
  taken = all_gone ? text.size() : 0;
  return Sent::all;
}

bool TlsStream::has_pending() const {
  return session_->plain_taken < session_->plain.size() || whole_record_held(session_->received);
}

}  // namespace net
