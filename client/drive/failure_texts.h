// The client's words for what went wrong with a connection beyond the socket layer's own
// messages: a wait that passed its time limit, named as the user wrote it, and what TLS said.
#pragma once

#include <string>
#include <string_view>

#include "client/core/time_limit.h"
#include "net/socket_exception.h"
#include "net/tls/tls_failure.h"

// A wait for the server that passed its time limit: the connection still stands, but the client
// gave up on it.
class SocketTimeout : public SocketException {
 public:
  using SocketException::SocketException;
};

// The wait for the server that passed `limit`.
inline SocketTimeout no_answer(const TimeLimit& limit) {
  return SocketTimeout("No answer within " + limit.seconds + " s.");
}

// An answer whose data kept coming, with no pause, for all of `limit`, and did not end.
inline SocketTimeout no_end(const TimeLimit& limit) {
  return SocketTimeout("The answer did not end within " + limit.seconds + " s.");
}

// The connection that was not made within `limit`.
inline SocketTimeout not_connected(const TimeLimit& limit) {
  return SocketTimeout("Could not connect within " + limit.seconds + " s.");
}

// The line, without its line feed, that says a connection was not made, and why.
inline std::string not_connected_line(std::string_view failure) {
  return "Exception was caught:" + std::string(failure);
}

// Why TLS failed, in words: "cannot read the CA file ca.pem: No such file or directory".
inline std::string tls_reason(const net::TlsFailure& failure) {
  using Step = net::TlsFailure::Step;
  switch (failure.step) {
    case Step::none:
      return {};
    case Step::unavailable:
      return "not available in this build";
    case Step::starting:
      return "cannot start: " + failure.reason;
    case Step::system_store:
      return "cannot read the system's certificates: " + failure.reason;
    case Step::ca_file:
      return "cannot read the CA file " + failure.file + ": " + failure.reason;
    case Step::certificate_file:
      return "cannot read the certificate file " + failure.file + ": " + failure.reason;
    case Step::key_file:
      return "cannot read the key file " + failure.file + ": " + failure.reason;
    case Step::key_mismatch:
      return "the key in " + failure.file + " is not the certificate's";
    case Step::closed_in_handshake:
      return "the server closed the connection during the handshake";
    case Step::handshake_unended:
      return "the handshake did not end";
    case Step::closed:
      return "the server closed the connection";
    case Step::no_certificate:
      return "the server sent no certificate";
    case Step::record_sizes:
      return "the session's record sizes are unknown";
    case Step::not_verified:
      return "certificate verify failed: " + failure.reason;
    case Step::said:
      return failure.reason;
  }
  return failure.reason;
}

// The line, without its line feed, that says why TLS failed.
inline std::string tls_failure_line(std::string_view reason) {
  return "cmdcon: TLS: " + std::string(reason);
}
