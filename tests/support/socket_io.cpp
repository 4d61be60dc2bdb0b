// Socket helpers for the tests.
#include "tests/support/socket_io.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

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
  if (address.find(':') != std::string::npos) {
    // The IPv6 loopback, "::1".
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (inet_pton(AF_INET6, address.c_str(), &where.sin6_addr) != 1 || fd < 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
      throw std::runtime_error("cannot bind on " + address);
    }
    return fd;
  }
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in where = address_of(address, 0);
  if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    throw std::runtime_error("cannot bind on " + address);
  }
  return fd;
}

// How many received bytes the peer of `fd`, a socket on this machine, has not yet read: -1 when
// its socket is gone. The kernel lists every TCP socket with its queues in /proc/net/tcp.
long unread_by_peer(int fd) {
  sockaddr_in ours{}, theirs{};
  socklen_t length = sizeof ours;
  getsockname(fd, reinterpret_cast<sockaddr*>(&ours), &length);
  length = sizeof theirs;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &length) != 0) {
    return -1;
  }
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "%08X:%04X", theirs.sin_addr.s_addr, ntohs(theirs.sin_port));
  std::snprintf(remote, sizeof remote, "%08X:%04X", ours.sin_addr.s_addr, ntohs(ours.sin_port));
  std::ifstream table("/proc/net/tcp");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string slot, from, to, state, queues;
    fields >> slot >> from >> to >> state >> queues;
    if (from == local && to == remote) {
      return std::stol(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return -1;
}

}  // namespace

bool all_delivered(int fd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  int unacknowledged = 0;
  return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
         info.tcpi_state == TCP_CLOSE || ioctl(fd, SIOCOUTQ, &unacknowledged) != 0 ||
         unacknowledged == 0;
}

bool wait_until_peer_took(int fd) {
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  for (;;) {
    const long unread = unread_by_peer(fd);
    if (unread < 0 || (all_delivered(fd) && unread == 0)) {
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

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

int connect_to(const std::string& address, int port, int segment) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (segment > 0) {
    setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  }
  const sockaddr_in where = address_of(address, port);
  if (fd < 0 || connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0) {
    throw std::runtime_error("cannot connect to " + address + ":" + std::to_string(port));
  }
  return fd;
}

int local_port(int fd) {
  sockaddr_storage where{};
  socklen_t length = sizeof where;
  getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
  return where.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&where)->sin6_port)
                                     : ntohs(reinterpret_cast<sockaddr_in*>(&where)->sin_port);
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
