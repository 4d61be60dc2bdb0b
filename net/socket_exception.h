// The exception of the socket layer.
#pragma once

#include <string>
#include <utility>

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

// A connection lost by a failure (a reset, a failure of TLS) rather than closed in order by the
// server; its message is a lost connection's. `error` is the platform's error number for a
// receive that failed, or 0 where there is none.
class ConnectionFailed : public SocketException {
 public:
  explicit ConnectionFailed(std::string message, int error = 0)
      : SocketException(std::move(message)), error_(error) {}
  int error() const { return error_; }

 private:
  int error_;
};

// A connection that could not be made: "Could not bind to port.", with the platform's reason
// (an error number for net::error_text), or 0 when the host text was rejected and no connection
// was tried, or the reason that TLS gave; or one that was not made within its time limit, whose
// words are the caller's.
class ConnectFailed : public SocketException {
 public:
  explicit ConnectFailed(int error) : SocketException("Could not bind to port."), error_(error) {}

  static ConnectFailed in_time_limit() {
    ConnectFailed failed(0);
    failed.timed_out_ = true;
    return failed;
  }

  static ConnectFailed tls(std::string reason) {
    ConnectFailed failed(0);
    failed.tls_reason_ = std::move(reason);
    return failed;
  }

  int error() const { return error_; }
  bool timed_out() const { return timed_out_; }
  // Empty unless TLS failed.
  const std::string& tls_reason() const { return tls_reason_; }

 private:
  int error_;
  bool timed_out_ = false;
  std::string tls_reason_;
};
