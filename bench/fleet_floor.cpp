// The floor of bench/fleet: the least program that runs the same lock-step commands against many
// connections from one epoll loop and writes the answers out, each behind its target's name, with
// no checks beyond the end of an answer ("Ok").
//
//   fleet_floor PORT TARGETS PARALLEL COMMAND...
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// One slot of the connection table, taken by one target after another. Its index travels in the
// epoll event's data.u64, which is how an event finds its slot again.
struct Target {
  int fd = -1;
  std::size_t next = 0;  // the command awaited
  bool connected = false;
  std::string answer;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: fleet_floor PORT TARGETS PARALLEL COMMAND...\n");
    return 2;
  }
  // The soft limit on open files is raised to the hard one, as every parallel connection holds a
  // descriptor.
  rlimit limit{};
  getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;
  setrlimit(RLIMIT_NOFILE, &limit);
  const int port = std::atoi(argv[1]);
  const long targets = std::atol(argv[2]);
  const long parallel = std::atol(argv[3]);
  const std::vector<std::string> commands(argv + 4, argv + argc);
  const std::string name = "127.0.0.1:" + std::string(argv[1]) + ": ";
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<unsigned short>(port));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Static because stdout goes on using the buffer until the flush at exit, after main's locals
  // are gone.
  static char gathered[64 * 1024];
  std::setvbuf(stdout, gathered, _IOFBF, sizeof gathered);
  const int poller = epoll_create1(0);
  std::vector<Target> open(static_cast<std::size_t>(parallel));
  long started = 0, finished = 0;
  const auto start = [&](std::size_t slot) {
    Target& target = open[slot];
    // Wipes what the slot's last target left: the answer text, the command index and the connected
    // flag.
    target = Target{};
    target.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(target.fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
    // A non-blocking connect reports its end by the socket turning writable, hence EPOLLOUT first.
    epoll_event event{EPOLLOUT, {}};
    event.data.u64 = slot;
    epoll_ctl(poller, EPOLL_CTL_ADD, target.fd, &event);
    ++started;
  };
  // With PARALLEL 4 and TARGETS 10, four start here and the other six as slots come free.
  for (std::size_t slot = 0; slot < open.size() && started < targets; ++slot) {
    start(slot);
  }
  epoll_event events[256];
  char buffer[500];
  while (finished < targets) {
    const int count = epoll_wait(poller, events, 256, -1);
    for (int i = 0; i < count; ++i) {
      const std::size_t slot = events[i].data.u64;
      Target& target = open[slot];
      // The first event on a slot means the connect has ended. Interest moves to EPOLLIN, since a
      // level-triggered EPOLLOUT would keep waking the loop while the socket has room.
      if (!target.connected) {
        target.connected = true;
        epoll_event event{EPOLLIN, {}};
        event.data.u64 = slot;
        epoll_ctl(poller, EPOLL_CTL_MOD, target.fd, &event);
        send(target.fd, commands[0].data(), commands[0].size(), MSG_NOSIGNAL);
        continue;
      }
      const ssize_t got = recv(target.fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        std::fprintf(stderr, "fleet_floor: a connection failed\n");
        return 1;
      }
      target.answer.append(buffer, static_cast<std::size_t>(got));
      // The test is on the gathered answer, not on this receive, so an "O" and a "k" that arrive
      // apart still end it.
      if (target.answer.size() < 2 ||
          target.answer.compare(target.answer.size() - 2, 2, "Ok") != 0) {
        continue;
      }
      target.answer.resize(target.answer.size() - 2);
      std::fwrite(name.data(), 1, name.size(), stdout);
      std::fwrite(target.answer.data(), 1, target.answer.size(), stdout);
      target.answer.clear();
      // Lock step: the next command leaves once the answer before it is whole and written.
      if (++target.next < commands.size()) {
        send(target.fd, commands[target.next].data(), commands[target.next].size(), MSG_NOSIGNAL);
        continue;
      }
      // Closing also takes the socket out of the epoll set, so the slot can go to the next target
      // at once.
      close(target.fd);
      ++finished;
      if (started < targets) {
        start(slot);
      }
    }
  }
  std::fflush(stdout);
  return 0;
}
