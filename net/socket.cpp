// The raw socket steps over the platform layer.
#include "net/socket.h"

#include <cstdio>
#include <cstring>

#include "net/ipv4_text.h"
#include "net/send_all.h"

// Opens, connects, sends and receives on one stream socket through the platform layer. create()
// has to come first, since the connecting calls refuse an invalid handle. connect() uses the
// socket in the mode it has, whereas connect_within() and connect_to() each prepare an address for
// connect_record(), which makes the socket non-blocking and waits for the outcome. recv()
// alternates receive() and wait_readable() until a chunk, a close or an error comes.
Socket::Socket() : handle(INVALID_SOCKET) {
  std::memset(&peer_address, 0, sizeof peer_address);
}

Socket::~Socket() {
  if (handle != INVALID_SOCKET) {
    closesocket(handle);
  }
}

bool Socket::create() {
  return create(net::Family::v4);
}

bool Socket::create(net::Family family) {
  handle = ::socket(net::socket_family(family), SOCK_STREAM, 0);
  if (handle == INVALID_SOCKET) {
    return false;
  }
  int on = 1;
  // A command, and each line of data, goes out at once: held back until the send before it is
  // acknowledged, a line of data would wait on a server that acknowledges late, and the answer
  // after the data with it. Where the option cannot be set the socket still works, only slower.
  ::setsockopt(handle, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  return ::setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                      sizeof on) != SOCKET_ERROR;
}

// The host text is the socket's own copy, as the class's interface has it.
bool Socket::connect(std::string host, int port) {  // NOLINT(performance-unnecessary-value-param)
  if (handle == INVALID_SOCKET || !set_peer(host, port)) {
    return false;
  }
  return ::connect(handle, reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address) ==
         0;
}

bool Socket::set_peer(const std::string& host, int port) {
  peer_address.sin_family = AF_INET;
  // Only the low 16 bits count, in network byte order: 65616 becomes port 80.
  peer_address.sin_port = htons(static_cast<unsigned short>(port & 0xffff));
  return text_to_ipv4(host.c_str(), &peer_address.sin_addr) == 1;
}

Socket::Connected Socket::connect_within(const std::string& host, int port, net::Limit limit,
                                         int* error) {
  if (error != nullptr) {
    *error = 0;
  }
  if (handle == INVALID_SOCKET || !set_peer(host, port)) {
    return Connected::failed;
  }
  return connect_record(reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address,
                        limit, error);
}

Socket::Connected Socket::connect_to(const net::Address& address, int port, net::Limit limit,
                                     int* error) {
  *error = 0;
  net::SocketRecord record;
  if (handle == INVALID_SOCKET || !net::socket_record(address, port, record)) {
    return Connected::failed;
  }
  return connect_record(&record.record.any, record.length, limit, error);
}

Socket::Connected Socket::connect_record(const sockaddr* record, int length, net::Limit limit,
                                         int* error) {
  int ignored = 0;
  // Bound to a local when the caller wants no reason, so the code below can assign it without a
  // null test.
  int& reason = error != nullptr ? *error : ignored;
  if (!set_nonblocking()) {
    reason = net::last_socket_error();
    return Connected::failed;
  }
  if (::connect(handle, record, length) == 0) {
    return Connected::made;
  }
  if (!net::last_call_in_progress()) {
    reason = net::last_socket_error();
    return Connected::failed;
  }
  net::Waited waited;
  // A wait cut short by a signal starts again with the full limit.
  while ((waited = net::wait_for(handle, net::Direction::connect, limit)) ==
         net::Waited::interrupted) {
  }
  if (waited == net::Waited::timed_out) {
    return Connected::timed_out;
  }
  // Ready means only that the attempt has ended, not that it succeeded; the error kept for the
  // connection decides, with 0 for made.
  reason = net::connection_error(handle);
  return reason == 0 ? Connected::made : Connected::failed;
}

bool Socket::set_nonblocking() {
  u_long on = 1;
  return ioctlsocket(handle, FIONBIO, &on) == 0;
}

// The text is the socket's own copy, as the class's interface has it.
bool Socket::send(std::string text) {  // NOLINT(performance-unnecessary-value-param)
  // Without a limit no wait can time out, so a result other than all is a platform error.
  return send_within(text, std::nullopt) == net::Sent::all;
}

net::Sent Socket::send_within(std::string_view text, net::Limit limit) {
  return net::send_all(handle, text.data(), text.size(), limit);
}

long Socket::send_now(std::string_view text) {
  return net::send_now(handle, text.data(), text.size());
}

int Socket::recv(std::string& chunk, int* error) {
  int count;
  while ((count = receive(chunk, error)) < 0) {
    wait_readable(std::nullopt);
  }
  chunk.resize(chunk_text(chunk).size());
  return count;
}

std::string receive_status_line(int error) {
  char line[64];
  std::snprintf(line, sizeof line, "status == -1  errno == %d in Socket::recv\n", error);
  return line;
}

int Socket::receive(std::string& chunk, int* error) {
  char* const room = room_.room(chunk, receive_size_);
  int status;
  do {
    status = static_cast<int>(::recv(handle, room, static_cast<int>(receive_size_), 0));
  } while (status == SOCKET_ERROR && net::last_call_interrupted());
  room_.took(chunk, status);
  if (status == SOCKET_ERROR) {
    if (net::last_call_would_block()) {
      return -1;
    }
    if (error != nullptr) {
      *error = net::last_socket_error();
    }
    return 0;
  }
  return status;
}

net::Waited Socket::wait_readable(net::Limit limit) {
  return net::wait_for(handle, net::Direction::read, limit);
}
