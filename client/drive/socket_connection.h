// The connection to the server as the socket classes make it.
#pragma once

#include <cstdio>
#include <optional>

#include "client/drive/connection.h"
#include "net/client_socket.h"
#include "net/time_limit.h"

class SocketConnection : public Connection {
 public:
  // Every wait for the server lasts at most `limit`; a receive error is printed on
  // `diagnostics`.
  SocketConnection(ClientSocket& socket, std::optional<TimeLimit> limit, std::FILE* diagnostics)
      : socket_(socket), limit_(std::move(limit)), diagnostics_(diagnostics) {}

  void write(const std::string& command) override { socket_.write(command, limit_); }
  bool read_arrived(std::string& chunk) override {
    return socket_.receive_arrived(chunk, diagnostics_);
  }
  net::Waited wait_for_data() override { return socket_.wait_for_data(limit_); }

 private:
  ClientSocket& socket_;
  std::optional<TimeLimit> limit_;
  std::FILE* diagnostics_;
};
