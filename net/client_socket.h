// The client's one connection to the server; every failure becomes a SocketException.
#pragma once

#include <string>

#include "net/socket.h"
#include "net/socket_exception.h"

class ClientSocket : private Socket {
 public:
  // Opens and connects in one go. Throws "Could not create client socket." when no socket
  // can be opened, "Could not bind to port." when the host text is rejected or the
  // connection fails; the handle is closed before the exception leaves.
  ClientSocket(std::string host, int port);
  ~ClientSocket() override = default;

  // Sends `text` whole. Throws "Could not write to socket." on a platform error.
  ClientSocket& write(const std::string& text);

  // Overwrites `chunk` with the text of one received chunk (chunk_text). Throws "Could not
  // read from socket." when the server has closed the connection or the receive failed;
  // `chunk` is then empty.
  ClientSocket& read(std::string& chunk);

  // As read(), but `chunk` holds every byte received, zero bytes included.
  ClientSocket& receive(std::string& chunk);
};
