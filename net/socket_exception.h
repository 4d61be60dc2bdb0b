// The exception of the socket layer, and its kind for a wait that lasted too long.
#pragma once

#include <string>
#include <utility>

#include "net/time_limit.h"

// A failure of the connection, carrying one fixed message text. Thrown by value, caught by
// reference.
class SocketException {
 public:
  explicit SocketException(std::string message);

  // A copy of the message: changing it leaves the exception as it was.
  std::string description() const;

 private:
  std::string message;
};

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

// The connection that was not made within `limit`.
inline SocketTimeout not_connected(const TimeLimit& limit) {
  return SocketTimeout("Could not connect within " + limit.seconds + " s.");
}

// A connection that could not be made: "Could not bind to port.", with the platform's reason
// (an error number for net::error_text), or 0 when the host text was rejected and no connection
// was tried, or the reason that TLS gave.
class ConnectFailed : public SocketException {
 public:
  explicit ConnectFailed(int error) : SocketException("Could not bind to port."), error_(error) {}

  static ConnectFailed tls(std::string reason) {
    ConnectFailed failed(0);
    failed.tls_reason_ = std::move(reason);
    return failed;
  }

  int error() const { return error_; }
  // Empty unless TLS failed.
  const std::string& tls_reason() const { return tls_reason_; }

 private:
  int error_;
  std::string tls_reason_;
};
