// Socket helpers for the tests.
#include "tests/support/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

sockaddr_in address_of(const std::string& address, int port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  if (inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
    throw std::runtime_error("not an IPv4 address: " + address);
  }
  return where;
}

int bound_socket(const std::string& address) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in where = address_of(address, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    throw std::runtime_error("cannot bind on " + address);
  }
  return fd;
}

}  // namespace

bool wait_readable(int fd, std::chrono::milliseconds limit) {
  pollfd p{fd, POLLIN, 0};
  int ready;
  while ((ready = poll(&p, 1, static_cast<int>(limit.count()))) < 0 && errno == EINTR) {
  }
  return ready > 0;
}

bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

int listen_on(const std::string& address, int backlog) {
  const int fd = bound_socket(address);
  if (listen(fd, backlog) != 0) {
    throw std::runtime_error("cannot listen on " + address);
  }
  return fd;
}

int connect_to(const std::string& address, int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in where = address_of(address, port);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    throw std::runtime_error("cannot connect to " + address + ":" + std::to_string(port));
  }
  return fd;
}

int local_port(int fd) {
  sockaddr_in where{};
  socklen_t length = sizeof where;
  getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
  return ntohs(where.sin_port);
}

UnusedPort::UnusedPort() : fd_(bound_socket("127.0.0.1")), port_(local_port(fd_)) {}

UnusedPort::~UnusedPort() {
  close(fd_);
}

// With a backlog of 0 the queue holds one connection that is never accepted; the filler is it.
FullListener::FullListener()
    : listener_(listen_on("127.0.0.1", 0)),
      filler_(connect_to("127.0.0.1", local_port(listener_))),
      port_(local_port(listener_)) {}

FullListener::~FullListener() {
  close(filler_);
  close(listener_);
}
