// The socket layer's exception.
#include "net/socket_exception.h"

#include <utility>

// Takes over the message by move and hands out copies.
SocketException::SocketException(std::string message) : message(std::move(message)) {}

std::string SocketException::description() const {
  return message;
}
