// The connection to the server as the socket classes make it.
#pragma once

#include "client/connection.h"
#include "net/client_socket.h"

class SocketConnection : public Connection {
 public:
  explicit SocketConnection(ClientSocket& socket) : socket_(socket) {}

  void write(const std::string& command) override { socket_.write(command); }
  bool read_arrived(std::string& chunk) override { return socket_.receive_arrived(chunk); }
  net::Waited wait_for_data() override { return socket_.wait_for_data(std::nullopt); }

 private:
  ClientSocket& socket_;
};
