// What the Windows build of TLS reads and judges itself: PEM files into CryptoAPI stores, and
// the server's certificate, judged and named as OpenSSL judges and names it, so that a failure
// reads the same on every system.
#pragma once

#include <string>

#include "net/platform.h"

#include <wincrypt.h>

namespace net {

// The certificates of the PEM file `file`, in order, in a store of their own; nothing, with
// `failure` saying why, when the file cannot be read or holds none.
HCERTSTORE read_certificates(const std::string& file, std::string& failure);

// The unencrypted RSA key of the PEM file `key_file` (PKCS #1 or PKCS #8), in a key container
// of its own, bound to `certificate`, whose key it must be. False, with `failure` saying why,
// when it is not; `key_mismatch` tells that case from a file that cannot be read.
bool bind_private_key(PCCERT_CONTEXT certificate, const std::string& key_file, HCRYPTPROV& provider,
                      bool& key_mismatch, std::string& failure);

// Empty when `server`, with the certificates it sent beside it, chains up to an issuer of
// `trusted` (or, with none, to one the system trusts), is valid now for a server, and is for
// `peer_name`, a host name or an IP address text; else what is wrong, in OpenSSL's words.
std::string verification_failure(PCCERT_CONTEXT server, HCERTSTORE trusted,
                                 const std::string& peer_name);

}  // namespace net
