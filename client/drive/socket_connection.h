// The connection to the server as the socket classes make it, plain or over TLS.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "client/core/time_limit.h"
#include "client/drive/connection.h"
#include "client/drive/failure_texts.h"
#include "net/client_socket.h"
#include "net/tls/tls_stream.h"

// A wait for the server's next chunk on `socket`; SocketTimeout when `limit` passes first.
inline net::Waited waited_within(ClientSocket& socket, const std::optional<TimeLimit>& limit) {
  const net::Waited waited = socket.wait_for_data(span_of(limit));
  if (waited == net::Waited::timed_out) {
    throw no_answer(*limit);
  }
  return waited;
}

inline net::Waited waited_beside(ClientSocket& socket, SOCKET input, net::Limit limit,
                                 bool& input_ready) {
  bool ready[2] = {};
  const net::Waited waited = net::wait_for_either(socket.native_handle(), input, limit, ready);
  input_ready = ready[1];
  return waited;
}

// Where a connection says what TLS said went wrong beneath the session's own failure. Empty: the
// connection prints it on standard error.
using Diagnose = std::function<void(const std::string& line)>;

class SocketConnection : public Connection {
 public:
  // Every wait for the server lasts at most `limit`.
  SocketConnection(std::unique_ptr<ClientSocket> socket, std::optional<TimeLimit> limit)
      : socket_(std::move(socket)), limit_(std::move(limit)) {}

  void write(std::string_view command) override {
    if (!socket_->write_within(command, span_of(limit_))) {
      throw no_answer(*limit_);
    }
  }
  std::size_t write_now(std::string_view bytes) override { return socket_->write_now(bytes); }
  bool read_arrived(std::string& chunk) override { return socket_->receive_arrived(chunk); }
  net::Waited wait_for_data() override { return waited_within(*socket_, limit_); }
  net::Waited wait_beside(SOCKET input, net::Limit limit, bool& input_ready) override {
    return waited_beside(*socket_, input, limit, input_ready);
  }
  bool closed_already() override { return socket_->closed_by_peer(); }

 private:
  std::unique_ptr<ClientSocket> socket_;
  std::optional<TimeLimit> limit_;
};

// The same over a TLS session made on the socket. A failure of TLS itself is said on standard
// error, before the exception that every lost connection gives.
class TlsConnection : public Connection {
 public:
  TlsConnection(std::unique_ptr<ClientSocket> socket, std::unique_ptr<net::TlsStream> stream,
                std::optional<TimeLimit> limit, Diagnose diagnose = {});

  void write(std::string_view command) override;
  std::size_t write_now(std::string_view bytes) override;
  bool read_arrived(std::string& chunk) override;
  net::Waited wait_for_data() override;
  net::Waited wait_beside(SOCKET input, net::Limit limit, bool& input_ready) override;

 private:
  [[noreturn]] void sending_failed(net::Sent sent) const;
  void say_failure() const;

  std::unique_ptr<ClientSocket> socket_;
  std::unique_ptr<net::TlsStream> stream_;
  std::optional<TimeLimit> limit_;
  Diagnose diagnose_;
};
