// The connector's seams as the program has them: the system's resolver, the socket classes with
// TLS when it is asked for, and the real clock.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "client/core/time_limit.h"
#include "client/drive/connector.h"
#include "client/drive/failure_texts.h"
#include "client/drive/socket_connection.h"
#include "net/client_socket.h"
#include "net/tls/tls_stream.h"

class SystemResolver : public Resolver {
 public:
  net::LookedUp look_up(const std::string& name, net::Family family) override;
  std::optional<net::Address> read_ipv6(const std::string& text) override;
};

struct DialRules {
  std::optional<TimeLimit> connect_limit;  // -w: each attempt, the TLS handshake included
  std::optional<TimeLimit> wait_limit;     // -t: each wait for the server once connected
  const net::TlsContext* tls = nullptr;    // none: a plain connection
  std::string server_name;                 // empty: the host text is the name to verify
  std::size_t receive_size = MAX_RECV;     // the most bytes one receive asks for
};

// The TLS session to begin over `socket`, connected to `target`, for a handshake in steps.
std::unique_ptr<net::TlsStream> tls_stream_over(const ClientSocket& socket, const Target& target,
                                                const DialRules& rules);
// What bounds each wait of a handshake (-w, else -t), and the failure when it passes.
const std::optional<TimeLimit>& handshake_limit(const DialRules& rules);
SocketTimeout handshake_timed_out(const DialRules& rules);

// The connection over a connected socket to `target`: plain, or over TLS after its handshake.
// Throws SocketTimeout when the handshake takes too long, ConnectFailed::tls when it fails.
// `diagnose`, when given, takes the lines of TLS a connection would print.
std::unique_ptr<Connection> connection_over(std::unique_ptr<ClientSocket> socket,
                                            const Target& target, const DialRules& rules,
                                            const Diagnose& diagnose = {});

class SocketDialer : public Dialer {
 public:
  explicit SocketDialer(DialRules rules) : rules_(std::move(rules)) {}
  std::unique_ptr<Connection> dial(const Target& target, int port,
                                   const std::optional<TimeLimit>& bound) override;

 private:
  DialRules rules_;
};

class SystemPause : public Pause {
 public:
  std::chrono::steady_clock::time_point now() override;
  void sleep_for(std::chrono::microseconds span) override;
};
