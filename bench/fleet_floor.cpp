// The floor of bench/fleet: the least program that runs the same lock-step commands against many
// connections from one epoll loop and writes the answers out, each behind its target's name, with
// no checks beyond the end of an answer ("Ok"). With no commands it connects and closes, which is
// what the machine's system calls cost alone; with --tls it makes the same TLS handshakes as the
// client (checking no certificate, as the client is asked not to) and speaks through them.
//
//   fleet_floor [--tls] PORT TARGETS PARALLEL [COMMAND...]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#ifdef FLOOR_TLS
#include <openssl/ssl.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Target {
  int fd = -1;
  std::size_t next = 0;  // the command awaited
  bool connected = false;
  bool shaken = false;
  std::string answer;
#ifdef FLOOR_TLS
  SSL* ssl = nullptr;
#endif
};

// One connection's reads and writes, plain or through its TLS session: what was read (0 when the
// connection failed, -1 when nothing is there yet).
struct Wire {
#ifdef FLOOR_TLS
  SSL_CTX* context = nullptr;
#endif

  ssize_t read(Target& target, char* buffer, std::size_t size) const {
#ifdef FLOOR_TLS
    if (context != nullptr) {
      std::size_t got = 0;
      if (SSL_read_ex(target.ssl, buffer, size, &got) == 1) {
        return static_cast<ssize_t>(got);
      }
      return SSL_get_error(target.ssl, 0) == SSL_ERROR_WANT_READ ? -1 : 0;
    }
#endif
    const ssize_t got = recv(target.fd, buffer, size, 0);
    return got < 0 && errno == EAGAIN ? -1 : got;
  }

  void write(Target& target, const std::string& command) const {
#ifdef FLOOR_TLS
    if (context != nullptr) {
      std::size_t written = 0;
      SSL_write_ex(target.ssl, command.data(), command.size(), &written);
      return;
    }
#endif
    send(target.fd, command.data(), command.size(), MSG_NOSIGNAL);
  }

  // True once the handshake is done; `interest` says what to wait for until then.
  bool shake(Target& target, unsigned& interest) const {
#ifdef FLOOR_TLS
    if (context != nullptr) {
      if (target.ssl == nullptr) {
        target.ssl = SSL_new(context);
        SSL_set_fd(target.ssl, target.fd);
        SSL_set_connect_state(target.ssl);
      }
      const int result = SSL_do_handshake(target.ssl);
      if (result == 1) {
        return true;
      }
      const int error = SSL_get_error(target.ssl, result);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        std::fprintf(stderr, "fleet_floor: a handshake failed\n");
        std::exit(1);
      }
      interest = error == SSL_ERROR_WANT_READ ? EPOLLIN : EPOLLOUT;
      return false;
    }
#endif
    static_cast<void>(target);
    static_cast<void>(interest);
    return true;
  }

  // True when bytes already decrypted wait in the session, which the poller cannot see.
  bool pending(const Target& target) const {
#ifdef FLOOR_TLS
    return target.ssl != nullptr && SSL_pending(target.ssl) > 0;
#else
    static_cast<void>(target);
    return false;
#endif
  }

  void close_target(Target& target) const {
#ifdef FLOOR_TLS
    if (target.ssl != nullptr) {
      SSL_free(target.ssl);
      target.ssl = nullptr;
    }
#endif
    close(target.fd);
  }
};

}  // namespace

int main(int argc, char** argv) {
  Wire wire;
  if (argc > 1 && std::strcmp(argv[1], "--tls") == 0) {
#ifdef FLOOR_TLS
    wire.context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(wire.context, TLS1_2_VERSION);
#else
    std::fprintf(stderr, "fleet_floor: built without TLS\n");
    return 2;
#endif
    ++argv;
    --argc;
  }
  if (argc < 4) {
    std::fprintf(stderr, "usage: fleet_floor [--tls] PORT TARGETS PARALLEL [COMMAND...]\n");
    return 2;
  }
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
  static char gathered[64 * 1024];
  std::setvbuf(stdout, gathered, _IOFBF, sizeof gathered);
  const int poller = epoll_create1(0);
  std::vector<Target> open(static_cast<std::size_t>(parallel));
  long started = 0, finished = 0;
  const auto watch = [&](std::size_t slot, unsigned interest) {
    epoll_event event{interest, {}};
    event.data.u64 = slot;
    epoll_ctl(poller, EPOLL_CTL_MOD, open[slot].fd, &event);
  };
  const auto start = [&](std::size_t slot) {
    Target& target = open[slot];
    target = Target{};
    target.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(target.fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
    epoll_event event{EPOLLOUT, {}};
    event.data.u64 = slot;
    epoll_ctl(poller, EPOLL_CTL_ADD, target.fd, &event);
    ++started;
  };
  const auto end = [&](std::size_t slot) {
    wire.close_target(open[slot]);
    ++finished;
    if (started < targets) {
      start(slot);
    }
  };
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
      if (!target.connected) {
        target.connected = true;
        if (commands.empty()) {
          end(slot);
          continue;
        }
      }
      if (!target.shaken) {
        unsigned interest = 0;
        if (!wire.shake(target, interest)) {
          watch(slot, interest);
          continue;
        }
        target.shaken = true;
        watch(slot, EPOLLIN);
        wire.write(target, commands[0]);
        continue;
      }
      // One read a wake-up, as the poller is level-triggered; over TLS also what the session
      // holds already.
      for (bool more = true; more; more = wire.pending(target)) {
        const ssize_t got = wire.read(target, buffer, sizeof buffer);
        if (got < 0) {
          break;
        }
        if (got == 0) {
          std::fprintf(stderr, "fleet_floor: a connection failed\n");
          return 1;
        }
        target.answer.append(buffer, static_cast<std::size_t>(got));
        if (target.answer.size() < 2 ||
            target.answer.compare(target.answer.size() - 2, 2, "Ok") != 0) {
          continue;
        }
        target.answer.resize(target.answer.size() - 2);
        std::fwrite(name.data(), 1, name.size(), stdout);
        std::fwrite(target.answer.data(), 1, target.answer.size(), stdout);
        target.answer.clear();
        if (++target.next < commands.size()) {
          wire.write(target, commands[target.next]);
          continue;
        }
        end(slot);
        break;
      }
    }
  }
  std::fflush(stdout);
  return 0;
}
