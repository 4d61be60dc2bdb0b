// The client's words for what went wrong with a connection beyond the socket layer's own
// messages: a wait that passed its time limit, named as the user wrote it, and what TLS said.
#pragma once

#include <string>
#include <string_view>

#include "client/core/time_limit.h"
#include "net/socket_exception.h"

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

// The line, without its line feed, that says why TLS failed.
inline std::string tls_failure_line(std::string_view reason) {
  return "cmdcon: TLS: " + std::string(reason);
}
