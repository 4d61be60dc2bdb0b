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
  // A receive must be able to say that nothing has arrived yet, so that what came before is
  // written out before the client waits.
  if (!Socket::set_nonblocking()) {
    throw SocketException("Could not create client socket.");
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

bool ClientSocket::receive_arrived(std::string& chunk) {
  const int count = Socket::receive(chunk);
  if (count == 0) {
    throw SocketException("Could not read from socket.");
  }
  return count > 0;
}

net::Waited ClientSocket::wait_for_data(net::Limit limit) {
  return Socket::wait_readable(limit);
}
