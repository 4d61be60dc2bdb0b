// The floor to measure cmdcon-server against: the least epoll server that answers lock-step
// commands, with an event loop on a thread of its own for each CPU it may use, each accepting on
// its own listening socket of one port (SO_REUSEPORT), answering "Ok" to whatever one receive
// brings. No commands, no framing, no limits.
//
//   bench_server_floor [THREADS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

int listener_on(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, 65535) != 0) {
    std::perror("server_floor");
    std::exit(1);
  }
  return fd;
}

int port_of(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

void serve(int listener) {
  const int epoll = epoll_create1(0);
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = listener;
  epoll_ctl(epoll, EPOLL_CTL_ADD, listener, &event);
  epoll_event ready[256];
  char command[65536];
  for (;;) {
    const int count = epoll_wait(epoll, ready, 256, -1);
    for (int i = 0; i < count; ++i) {
      const int fd = ready[i].data.fd;
      if (fd == listener) {
        for (int client; (client = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK)) >= 0;) {
          epoll_event added{};
          added.events = EPOLLIN;
          added.data.fd = client;
          epoll_ctl(epoll, EPOLL_CTL_ADD, client, &added);
        }
        continue;
      }
      const ssize_t got = recv(fd, command, sizeof command, 0);
      if (got <= 0 || send(fd, "Ok", 2, MSG_NOSIGNAL) != 2) {
        close(fd);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  cpu_set_t cpus;
  sched_getaffinity(0, sizeof cpus, &cpus);
  const int threads = argc > 1 ? std::atoi(argv[1]) : CPU_COUNT(&cpus);
  std::vector<int> listeners{listener_on(0)};
  const int port = port_of(listeners.front());
  for (int i = 1; i < threads; ++i) {
    listeners.push_back(listener_on(port));
  }
  std::printf("listening on 127.0.0.1:%d\n", port);
  std::fflush(stdout);
  std::vector<std::thread> loops;
  for (const int listener : listeners) {
    loops.emplace_back(serve, listener);
  }
  for (std::thread& loop : loops) {
    loop.join();
  }
}
