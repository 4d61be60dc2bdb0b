// The connector's seams over the system.
#include "client/drive/system_reach.h"

#include <thread>

#include "client/drive/failure_texts.h"
#include "client/drive/socket_connection.h"

net::LookedUp SystemResolver::look_up(const std::string& name, net::Family family) {
  return net::look_up(name, family);
}

std::optional<net::Address> SystemResolver::read_ipv6(const std::string& text) {
  return net::read_ipv6(text);
}

// The connect limit from the rules wins over the caller's bound. That bound covers the connect
// alone: connection_over is given only the rules, so a handshake without a connect limit runs
// under the wait limit instead.
std::unique_ptr<Connection> SocketDialer::dial(const Target& target, int port,
                                               const std::optional<TimeLimit>& bound) {
  const std::optional<TimeLimit>& limit = rules_.connect_limit ? rules_.connect_limit : bound;
  std::unique_ptr<ClientSocket> socket;
  try {
    // An address fixed beforehand is dialled as it is; else the socket is given the host text.
    socket = target.address ? std::make_unique<ClientSocket>(*target.address, port, span_of(limit))
                            : std::make_unique<ClientSocket>(target.host, port, span_of(limit));
  } catch (const ConnectFailed& failed) {
    if (failed.timed_out()) {
      // Reads the limit unchecked, so a time-out may be reported only where one was set. Other
      // connect failures go on unchanged.
      throw not_connected(*limit);
    }
    throw;
  }
  return connection_over(std::move(socket), target, rules_);
}

namespace {

// The name the certificate must carry, sent as the server's name: the host text as given where it
// is a name (localhost, or any name looked up); without --resolve a text that the socket reads as
// IPv4 may be written in ways no certificate holds (09.1.2.3), so the address it stands for.
std::string name_to_verify(const Target& target) {
  if (target.address || net::read_host_text(target.host).kind == net::HostText::Kind::name) {
    return target.host;
  }
  return target.shown;
}

}  // namespace

std::unique_ptr<net::TlsStream> tls_stream_over(const ClientSocket& socket, const Target& target,
                                                const DialRules& rules) {
  // A server name set in the rules overrides whatever the target would give.
  const std::string name = !rules.server_name.empty() ? rules.server_name : name_to_verify(target);
  // The stream works on the socket's own handle without owning it, so the socket must outlive the
  // stream.
  auto stream = std::make_unique<net::TlsStream>(*rules.tls, socket.native_handle(), name);
  stream->set_receive_size(rules.receive_size);
  return stream;
}

// Gives a reference into the rules, which must outlive its use. The limit is handed over whole:
// with a connect limit of 5 s, the handshake gets 5 s again, however long the connect took.
const std::optional<TimeLimit>& handshake_limit(const DialRules& rules) {
  return rules.connect_limit ? rules.connect_limit : rules.wait_limit;
}

// Must choose as handshake_limit does, so that the message names the limit that ran out. With
// neither limit set there is nothing to read, so call it only after a time-out.
SocketTimeout handshake_timed_out(const DialRules& rules) {
  return rules.connect_limit ? not_connected(*rules.connect_limit) : no_answer(*rules.wait_limit);
}

std::unique_ptr<Connection> connection_over(std::unique_ptr<ClientSocket> socket,
                                            const Target& target, const DialRules& rules,
                                            const Diagnose& diagnose) {
  if (rules.tls == nullptr) {
    socket->set_receive_size(rules.receive_size);
    return std::make_unique<SocketConnection>(std::move(socket), rules.wait_limit);
  }
  auto stream = tls_stream_over(*socket, target, rules);
  switch (stream->handshake(span_of(handshake_limit(rules)))) {
    // Both move together into the connection; moving the pointer leaves the socket and its handle
    // where the stream expects them.
    case net::TlsStream::Shaken::done:
      return std::make_unique<TlsConnection>(std::move(socket), std::move(stream), rules.wait_limit,
                                             diagnose);
    case net::TlsStream::Shaken::timed_out:
      throw handshake_timed_out(rules);
    case net::TlsStream::Shaken::failed:
    // A handshake still wanting to read or write when it returns counts as failed too.
    case net::TlsStream::Shaken::wants_read:
    case net::TlsStream::Shaken::wants_write:
      break;
  }
  throw ConnectFailed::tls(tls_reason(stream->failure()));
}

std::chrono::steady_clock::time_point SystemPause::now() {
  return std::chrono::steady_clock::now();
}

void SystemPause::sleep_for(std::chrono::microseconds span) {
  std::this_thread::sleep_for(span);
}
