// The connection to the server as the socket classes make it.
#pragma once

#include "client/connection.h"
#include "net/client_socket.h"

class SocketConnection : public Connection {
 public:
  explicit SocketConnection(ClientSocket& socket) : socket_(socket) {}

  void write(const std::string& command) override { socket_.write(command); }
  void read(std::string& chunk) override { socket_.receive(chunk); }

 private:
  ClientSocket& socket_;
};
