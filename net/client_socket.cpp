// The connection as the rest of the client sees it.
#include "net/client_socket.h"

#include <utility>

#include "net/ipv4_text.h"

ClientSocket::ClientSocket(std::string host, int port)
    : ClientSocket(std::move(host), port, std::nullopt) {}

// The host text is taken by value, as the class's interface has it.
// NOLINTNEXTLINE(performance-unnecessary-value-param)
ClientSocket::ClientSocket(std::string host, int port, net::Limit limit) {
  if (!Socket::create()) {
    throw SocketException("Could not create client socket.");
  }
  if (limit) {
    // The outcome is taken before `error` is read: as arguments of one call the two would be
    // evaluated in no set order, and the reason read before the attempt set it.
    int error = 0;
    const Connected outcome = Socket::connect_within(host, port, limit, &error);
    connected(outcome, error);
    return;
  }
  if (!Socket::connect(host, port)) {
    in_addr ignored{};
    const bool host_read = text_to_ipv4(host.c_str(), &ignored) == 1;
    throw ConnectFailed(host_read ? net::last_socket_error() : 0);
  }
  // A receive must be able to say that nothing has arrived yet, so that what came before is
  // written out before the client waits.
  if (!Socket::set_nonblocking()) {
    throw SocketException("Could not create client socket.");
  }
}

ClientSocket::ClientSocket(const net::Address& address, int port, net::Limit limit) {
  if (!Socket::create(address.family)) {
    throw SocketException("Could not create client socket.");
  }
  int error = 0;
  const Connected outcome = Socket::connect_to(address, port, limit, &error);
  connected(outcome, error);
}

ClientSocket::ClientSocket(const net::Address& address, int port, InBackground) {
  if (!Socket::create(address.family)) {
    throw SocketException("Could not create client socket.");
  }
  int error = 0;
  // A limit of nothing looks once: a connection still on its way has timed out of it.
  const Connected outcome = Socket::connect_to(address, port, std::chrono::microseconds(0), &error);
  if (outcome == Connected::failed) {
    throw ConnectFailed(error);
  }
  pending_ = outcome == Connected::timed_out;
}

bool ClientSocket::connected() {
  if (!pending_) {
    return true;
  }
  if (net::wait_for(native_handle(), net::Direction::connect, std::chrono::microseconds(0)) !=
      net::Waited::ready) {
    return false;
  }
  if (const int error = net::connection_error(native_handle()); error != 0) {
    throw ConnectFailed(error);
  }
  pending_ = false;
  return true;
}

void ClientSocket::connected(Connected outcome, int error) {
  switch (outcome) {
    case Connected::made:
      return;
    case Connected::timed_out:
      throw ConnectFailed::in_time_limit();
    case Connected::failed:
      break;
  }
  throw ConnectFailed(error);
}

ClientSocket& ClientSocket::write(const std::string& text) {
  write_within(text, std::nullopt);
  return *this;
}

bool ClientSocket::write_within(std::string_view text, net::Limit limit) {
  switch (Socket::send_within(text, limit)) {
    case net::Sent::all:
      return true;
    case net::Sent::timed_out:
      return false;
    case net::Sent::failed:
      break;
  }
  throw SocketException("Could not write to socket.");
}

std::size_t ClientSocket::write_now(std::string_view text) {
  const long sent = Socket::send_now(text);
  if (sent < 0) {
    throw SocketException("Could not write to socket.");
  }
  return static_cast<std::size_t>(sent);
}

namespace {

// A receive that found the connection closed or failed.
[[noreturn]] void not_received(int error) {
  if (error != 0) {
    throw ConnectionFailed("Could not read from socket.", error);
  }
  throw SocketException("Could not read from socket.");  // the server closed it
}

}  // namespace

ClientSocket& ClientSocket::read(std::string& chunk) {
  int error = 0;
  if (Socket::recv(chunk, &error) == 0) {
    not_received(error);
  }
  return *this;
}

bool ClientSocket::receive_arrived(std::string& chunk) {
  int error = 0;
  const int count = Socket::receive(chunk, &error);
  if (count == 0) {
    not_received(error);
  }
  return count > 0;
}

net::Waited ClientSocket::wait_for_data(net::Limit limit) {
  return Socket::wait_readable(limit);
}

bool ClientSocket::closed_by_peer() {
  if (Socket::wait_readable(std::chrono::microseconds(0)) != net::Waited::ready) {
    return false;
  }
  char byte = 0;
  return ::recv(native_handle(), &byte, 1, MSG_PEEK) == 0;
}
