// The splitting proxy's one thread.
#include "tests/support/splitting_proxy.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "tests/support/socket_io.h"

namespace {

// Waits for any of `fds` to be readable, at most the tests' wait limit; the index of the first,
// or -1.
int first_readable(std::initializer_list<int> fds) {
  pollfd polled[3];
  std::size_t count = 0;
  for (const int fd : fds) {
    polled[count++] = {fd, POLLIN, 0};
  }
  int ready;
  while ((ready = poll(polled, count, static_cast<int>(wait_limit.count()))) < 0 &&
         errno == EINTR) {
  }
  for (std::size_t i = 0; ready > 0 && i < count; ++i) {
    if (polled[i].revents != 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace

SplittingProxy::SplittingProxy(int server_port, Cut cut, std::uint32_t seed)
    : server_port_(server_port), cut_(cut), random_(seed) {
  listener_ = listen_on("127.0.0.1", 8);
  port_ = local_port(listener_);
  if (pipe(stop_) != 0) {
    stop_[0] = stop_[1] = -1;
  }
  thread_ = std::thread([this] { serve(); });
}

SplittingProxy::~SplittingProxy() {
  if (stop_[1] >= 0) {
    static_cast<void>(write(stop_[1], "x", 1));
  }
  thread_.join();
  for (const int fd : {listener_, stop_[0], stop_[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

// Each client in turn, until the proxy is stopped.
void SplittingProxy::serve() {
  for (;;) {
    const int which = first_readable({stop_[0], listener_});
    if (which == 0) {
      return;
    }
    if (which < 0) {
      continue;  // no client yet; the wait is bounded, and the proxy lives as long as its test
    }
    const int client = accept(listener_, nullptr, nullptr);
    if (client < 0) {
      continue;
    }
    int server = -1;
    try {
      server = connect_to("127.0.0.1", server_port_);
    } catch (...) {
      close(client);
      continue;
    }
    relay(client, server);
    close(server);
    close(client);
  }
}

// Both ways, until either side closes.
void SplittingProxy::relay(int client, int server) {
  char bytes[65536];
  for (;;) {
    const int which = first_readable({stop_[0], client, server});
    if (which <= 0) {
      return;  // stopped, or nothing for the whole of a wait limit
    }
    const int from = which == 1 ? client : server;
    const ssize_t got = recv(from, bytes, sizeof bytes, 0);
    if (got <= 0) {
      // The close goes on after everything before it: the pieces have all been taken.
      shutdown(from == client ? server : client, SHUT_WR);
      return;
    }
    const bool passed = from == client ? send_all(server, std::string_view(bytes, got))
                                       : pass_on(client, bytes, static_cast<std::size_t>(got));
    if (!passed) {
      return;
    }
  }
}

bool SplittingProxy::pass_on(int client, const char* bytes, std::size_t size) {
  std::uniform_int_distribution<std::size_t> piece(1, 37);
  while (size > 0) {
    const std::size_t length = cut_ == Cut::bytes ? 1 : std::min(size, piece(random_));
    if (!send_all(client, std::string_view(bytes, length)) || !wait_until_peer_took(client)) {
      return false;
    }
    bytes += length;
    size -= length;
  }
  return true;
}
