// The one exception type of the socket layer.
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
