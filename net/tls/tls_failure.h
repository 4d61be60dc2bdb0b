// Why TLS failed, as facts: the step it failed at, the file that step read, and the library's or
// the system's own words. The client makes its sentence of them.
#pragma once

#include <string>

namespace net {

struct TlsFailure {
  enum class Step : unsigned char {
    none,                 // nothing failed
    unavailable,          // a build without TLS
    starting,             // the library could not be loaded or started: `reason`
    system_store,         // the system's trusted issuers could not be read: `reason`
    ca_file,              // `file` could not be read: `reason`
    certificate_file,     // the same
    key_file,             // the same
    key_mismatch,         // the key in `file` is not the certificate's
    closed_in_handshake,  // the server closed the connection during the handshake
    handshake_unended,    // the handshake went on past every bound
    closed,               // the server closed the connection
    no_certificate,       // the server sent none
    record_sizes,         // the session's record sizes are unknown
    not_verified,         // the server's certificate failed verification: `reason`
    said,                 // the library or the system said why: `reason`
  };

  Step step = Step::none;
  std::string file;
  std::string reason;

  bool failed() const { return step != Step::none; }
};

}  // namespace net
