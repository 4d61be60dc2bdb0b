// The connection as the rest of the client sees it.
#include "net/client_socket.h"

#include <utility>

ClientSocket::ClientSocket(std::string host, int port) {
  if (!Socket::create()) {
    throw SocketException("Could not create client socket.");
  }
  if (!Socket::connect(std::move(host), port)) {
    throw SocketException("Could not bind to port.");
  }
}

ClientSocket& ClientSocket::write(const std::string& text) {
  if (!Socket::send(text)) {
    throw SocketException("Could not write to socket.");
  }
  return *this;
}

ClientSocket& ClientSocket::read(std::string& chunk) {
  if (Socket::recv(chunk) == 0) {
    throw SocketException("Could not read from socket.");
  }
  return *this;
}

ClientSocket& ClientSocket::receive(std::string& chunk) {
  if (Socket::receive(chunk) == 0) {
    throw SocketException("Could not read from socket.");
  }
  return *this;
}
