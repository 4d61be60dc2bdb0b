// cmdcon-server: a reference command server to run cmdcon against.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "net/process_memory.h"

#include "server/event_loop.h"
#include "server/options.h"

namespace {

// How long a command framed by its arrival may pause between its segments and still be one
// command. Long enough for a sender that a busy machine puts aside for a while; it delays only
// commands longer than a segment.
constexpr std::chrono::milliseconds settle_time{100};

int stop_pipe[2] = {-1, -1};

void on_stop_signal(int) {
  const char byte = 1;
  const ssize_t ignored = write(stop_pipe[1], &byte, 1);
  (void)ignored;
}

void install_signal_handlers() {
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// Returns a non-blocking socket listening at `options`, or -1 with errno set.
int listen_at(const ServerOptions& options) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) {
    return -1;
  }
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(options.port);
  address.sin_addr.s_addr = options.bind_address;
  // As long a queue of connections as the system allows (Linux caps it at its somaxconn): a
  // thousand clients that connect at once must not wait for a second SYN.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(fd, std::max(SOMAXCONN, 65535)) != 0) {
    const int saved = errno;
    close(fd);
    errno = saved;
    return -1;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// Prints where `fd` listens, as a script reading the first line expects it.
void announce(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  char text[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  std::printf("cmdcon-server listening on %s:%d\n", text, ntohs(address.sin_port));
  std::fflush(stdout);
}

// Raises the soft limit of open files to the hard one. Returns how many connections fit beside
// what the server itself holds with `threads` loops.
rlim_t room_for_connections(std::size_t threads) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) {
    return 0;
  }
  if (files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    getrlimit(RLIMIT_NOFILE, &files);
  }
  const rlim_t own = descriptors_besides_connections(threads);
  return files.rlim_cur > own ? files.rlim_cur - own : 0;
}

// The CPUs this process may run on, which `taskset` or a container can make fewer than the
// machine has.
std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<std::size_t>(CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  // A connection's large buffers go back to the system once a large command or answer is done.
  net::give_large_blocks_back();
  const ParsedOptions parsed = parse_server_options(argc, argv);
  if (!parsed.ok) {
    std::fprintf(stderr, "cmdcon-server: %s\n%s\n", parsed.error.c_str(), server_usage().c_str());
    return 1;
  }
  if (parsed.help || parsed.version) {
    std::fputs(parsed.help ? server_help().c_str() : "cmdcon-server " CMDCON_VERSION "\n", stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  const ServerOptions& options = parsed.options;
  const std::size_t threads = options.threads != 0 ? options.threads : usable_cpus();
  const rlim_t room = room_for_connections(threads);
  if (options.max_clients > room) {
    std::fprintf(stderr,
                 "cmdcon-server: --max-clients %zu does not fit the limit of open files, "
                 "which leaves room for %llu connections beside the server's own descriptors "
                 "with %zu threads\n",
                 options.max_clients, static_cast<unsigned long long>(room), threads);
    return 1;
  }
  const int listener = listen_at(options);
  if (listener < 0) {
    std::fprintf(stderr, "cmdcon-server: cannot listen on %s:%u: %s\n", options.bind_text.c_str(),
                 options.port, std::strerror(errno));
    return 1;
  }
  if (pipe(stop_pipe) != 0) {
    std::perror("cmdcon-server: pipe");
    return 1;
  }
  install_signal_handlers();
  Server server(listener, stop_pipe[0],
                {threads, options.max_clients, options.idle_timeout, settle_time});
  if (!server.failure().empty()) {
    std::fprintf(stderr, "cmdcon-server: %s\n", server.failure().c_str());
    return 1;
  }
  announce(listener);
  server.run();
  close(listener);
  return 0;
}
