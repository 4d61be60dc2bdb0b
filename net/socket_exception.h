// The exception of the socket layer, and its kind for a wait that lasted too long.
#pragma once

#include <string>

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
