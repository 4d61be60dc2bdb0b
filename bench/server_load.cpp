// The load driver of bench/server: starts cmdcon-server and its floor (and memcached and
// redis-server where they are installed) on the server half of the CPUs, drives them from the
// other half with lock-step clients, an epoll loop on each driver CPU, checking every answer,
// and prints round trips a second, latencies, the driver's own CPU use and the server's memory.
//
//   bench_server_load SERVER FLOOR [SECONDS [ROUNDS [TABLES]]]
//
// Figures only: nothing is asserted. Each row runs ROUNDS rounds (default 7) of SECONDS each
// (default 2), the server and the floor in turns, and shows medians with their range. TABLES
// "throughput" runs the first table alone, as for a profile of the lock-step load.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// CPUs split in two: a third for the servers and the rest for the driver, which does as much
// work for each round trip as a server and must never be what limits the rate.
struct Cpus {
  cpu_set_t servers;
  cpu_set_t clients;
  // Each count is at least 1, even where one CPU serves both sides. The first becomes the servers'
  // thread count, the second bounds the driver's epoll loops.
  int server_count = 0;
  int client_count = 0;
};

// Starts from the CPUs this process may use, not all of the machine's, so a run under taskset or
// in a container is divided within its own share.
Cpus split_cpus() {
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  std::vector<int> ids;
  for (int id = 0; id < CPU_SETSIZE; ++id) {
    if (CPU_ISSET(id, &all)) {
      ids.push_back(id);
    }
  }
  Cpus cpus{};
  CPU_ZERO(&cpus.servers);
  CPU_ZERO(&cpus.clients);
  // 12 CPUs give 4 to the servers and 8 to the driver; 2 give 1 and 1, as 2 / 3 rounds down to 0
  // and is lifted to 1.
  const std::size_t half = std::max<std::size_t>(1, ids.size() / 3);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    CPU_SET(ids[i], i < half || ids.size() == 1 ? &cpus.servers : &cpus.clients);
  }
  // A single CPU cannot be divided, so both sets hold it and the servers and the driver compete
  // for it.
  if (ids.size() == 1) {
    cpus.clients = cpus.servers;
  }
  cpus.server_count = static_cast<int>(half);
  cpus.client_count = std::max(1, static_cast<int>(ids.size() - half));
  return cpus;
}

// A server started as a child on its CPUs.
struct Server {
  // -1 means nothing runs; stop() and other_server_rows() test for it.
  pid_t pid = -1;
  int port = 0;
};

// Started with `out_fd` as its standard output, or with both its outputs on the null device.
pid_t spawn(const std::vector<std::string>& argv, const cpu_set_t& cpus, int out_fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    // Set before the exec, which keeps the affinity, and threads the server makes later inherit
    // it.
    sched_setaffinity(0, sizeof cpus, &cpus);
    if (out_fd >= 0) {
      dup2(out_fd, 1);
    } else {
      const int null_device = open("/dev/null", O_WRONLY);
      dup2(null_device, 1);
      dup2(null_device, 2);
    }
    // The pointers lead into argv's own strings, which live until the exec replaces the process.
    // The list must end in a null pointer, as execvp finds its length by that.
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only if the exec failed. _exit, not exit, because the child holds a copy of the
    // parent's stdio buffers and must not write them out a second time.
    _exit(127);
  }
  return pid;
}

// One that says where it listens on its first line, "... ADDRESS:PORT".
Server start_announcing(const std::vector<std::string>& argv, const cpu_set_t& cpus) {
  int out[2];
  if (pipe(out) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  Server server;
  server.pid = spawn(argv, cpus, out[1]);
  // The parent's copy of the write end has to go, or the read below would never see the end of the
  // pipe when the child exits without a word.
  close(out[1]);
  std::string line;
  char c;
  // Byte by byte, so that reading stops exactly at the end of the first line.
  while (read(out[0], &c, 1) == 1 && c != '\n') {
    line += c;
  }
  close(out[0]);
  server.port = std::atoi(line.substr(line.rfind(':') + 1).c_str());
  if (server.port <= 0) {
    std::fprintf(stderr, "%s did not say where it listens: %s\n", argv[0].c_str(), line.c_str());
    std::exit(1);
  }
  return server;
}

// Returns the descriptor, or -1 when the connect is refused at once. Without `blocking` it may
// return while the connect is still under way, and the caller learns of the end through epoll.
int connect_to(int port, bool blocking = true) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (blocking ? 0 : SOCK_NONBLOCK), 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 && errno != EINPROGRESS) {
    close(fd);
    return -1;
  }
  const int on = 1;
  // Commands are a few bytes long; without this Nagle's algorithm could hold one back for an
  // acknowledgement and the latency would show that wait instead of the server.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Binding to port 0 makes the kernel pick a port, which getsockname then reads back. The socket is
// closed again so that the server about to be started can bind the number itself.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
  socklen_t length = sizeof where;
  getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
  close(fd);
  return ntohs(where.sin_port);
}

// One that says nothing: started on a free port, ready once it takes a connection.
Server start_silent(const std::string& program,
                    const std::function<std::vector<std::string>(int)>& argv,
                    const cpu_set_t& cpus) {
  Server server;
  server.port = free_port();
  std::vector<std::string> args = argv(server.port);
  args.insert(args.begin(), program);
  server.pid = spawn(args, cpus, -1);
  // Up to 200 tries 20 ms apart, about 4 seconds, before the server is given up. The connection
  // that succeeds is closed at once, as it was only a probe.
  for (int i = 0; i < 200; ++i) {
    const int fd = connect_to(server.port);
    if (fd >= 0) {
      close(fd);
      return server;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::fprintf(stderr, "%s did not start listening\n", program.c_str());
  kill(server.pid, SIGKILL);
  // Waiting after the kill reaps the child, so that no zombie stays behind.
  waitpid(server.pid, nullptr, 0);
  // The default Server has pid -1, by which the caller knows to skip its rows.
  return {};
}

void stop(const Server& server) {
  // The guard matters: kill with pid -1 would signal every process the user may signal.
  if (server.pid > 0) {
    kill(server.pid, SIGTERM);
    // Blocks until the server has exited, so it no longer takes CPU time or memory from whatever
    // is measured next.
    waitpid(server.pid, nullptr, 0);
  }
}

// Reads one size from /proc, where a line looks like "VmRSS:   5120 kB": the colon ends the name,
// and stol skips the blanks and stops at the unit, giving 5120. The result is 0 if the process or
// the field is not there.
long status_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string wanted = std::string(field) + ":";
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(wanted, 0) == 0) {
      return std::stol(line.substr(wanted.size()));
    }
  }
  return 0;
}

// The size test comes first because compare would throw on a start position that had wrapped below
// zero.
bool ends_with(const std::string& text, const char* end) {
  const std::size_t size = std::char_traits<char>::length(end);
  return text.size() >= size && text.compare(text.size() - size, size, end) == 0;
}

// How a target is spoken to: its n-th command, written into `out` (at most 64 bytes), when an
// answer is whole, and whether it is right. Nothing is allocated for a round trip: the driver
// must cost less than the servers it drives.
struct Protocol {
  // Returns the length to send; no terminating zero is counted.
  std::size_t (*command)(std::uint64_t n, char* out);
  bool (*whole)(const std::string& answer);
  // Gets the n of the command asked, so an answer that belongs to another command can be told from
  // the right one.
  bool (*right)(const std::string& answer, std::uint64_t n);
};

std::size_t eval_command(std::uint64_t n, char* out) {
  // At most 25 characters, "eval " and 20 digits, so the 64 bytes always hold it and snprintf's
  // result is the true length.
  return static_cast<std::size_t>(
      std::snprintf(out, 64, "eval %llu", static_cast<unsigned long long>(n)));
}

bool ends_in_ok(const std::string& answer) {
  return ends_with(answer, "Ok");
}

bool ends_in_crlf(const std::string& answer) {
  return ends_with(answer, "\r\n");
}

// For n = 255 the answer has to be "0xff\nOk", to the byte. The longest, with 16 hex digits, is 21
// characters and fits `expected`.
bool is_hex_of(const std::string& answer, std::uint64_t n) {
  char expected[40];
  const int length =
      std::snprintf(expected, sizeof expected, "0x%llx\nOk", static_cast<unsigned long long>(n));
  return answer.size() == static_cast<std::size_t>(length) &&
         answer.compare(0, answer.size(), expected) == 0;
}

// N counts the literal's closing zero, which must not go out: "PING\r\n" has N = 7 and 6 bytes are
// copied.
template <std::size_t N>
std::size_t fixed_command(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return N - 1;
}

const Protocol cmdcon_protocol{eval_command, ends_in_ok, is_hex_of};
// The floor answers a bare "Ok" to whatever it gets, so it is sent the same eval commands as the
// server but judged without regard to n.
const Protocol floor_protocol{eval_command, ends_in_ok,
                              [](const std::string& a, std::uint64_t) { return a == "Ok"; }};
const Protocol memcached_protocol{
    [](std::uint64_t, char* out) { return fixed_command(out, "version\r\n"); }, ends_in_crlf,
    [](const std::string& a, std::uint64_t) { return a.rfind("VERSION ", 0) == 0; }};
const Protocol redis_protocol{
    [](std::uint64_t, char* out) { return fixed_command(out, "PING\r\n"); }, ends_in_crlf,
    [](const std::string& a, std::uint64_t) { return a == "+PONG\r\n"; }};

struct Figures {
  double per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long wrong = 0;
  double driver_cpu = 0;  // the share of the driver's CPUs it used
};

// User and system time of the whole process, threads that have ended included. The servers are
// children and are not in it, so differences show the driver's own cost.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// One lock-step connection of the load.
struct Conversation {
  int fd = -1;
  // The number in the command now awaited; it moves on once the answer has been checked.
  std::uint64_t n = 0;
  std::string answer;
  // Taken just before the send, so a latency includes the send itself.
  Clock::time_point asked;
};

// `clients` lock-step connections to `port` for `seconds`, spread over one epoll loop on each
// driver CPU.
Figures lock_step(int port, int clients, double seconds, const Protocol& protocol,
                  const Cpus& cpus) {
  // No more loops than clients: 1 client on 8 driver CPUs runs one loop, not seven idle ones
  // beside it.
  const int loops = std::min(clients, cpus.client_count);
  // One vector for each loop, so the threads store their times without a lock; they are merged
  // after the join.
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(loops));
  std::atomic<long> wrong{0};
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int loop = 0; loop < loops; ++loop) {
    threads.emplace_back([&, loop] {
      // The thread may run on any of the driver's CPUs, but never on one kept for the servers.
      sched_setaffinity(0, sizeof cpus.clients, &cpus.clients);
      std::vector<Conversation> mine;
      // Deals the clients out in turn: with 10 clients and 4 loops, loop 1 takes clients 1, 5 and
      // 9.
      for (int i = loop; i < clients; i += loops) {
        Conversation c;
        c.fd = connect_to(port);
        // The client's index fills the high 32 bits, so connections ask for different numbers:
        // client 3 begins at 12884901888. An answer meant for another connection is then counted
        // as wrong.
        c.n = static_cast<std::uint64_t>(i) << 32;
        mine.push_back(std::move(c));
      }
      const int epoll = epoll_create1(0);
      for (std::size_t i = 0; i < mine.size(); ++i) {
        epoll_event event{};
        event.events = EPOLLIN;
        // The index into `mine` identifies the connection. It stays valid because the vector does
        // not change once the loop below starts.
        event.data.u64 = i;
        epoll_ctl(epoll, EPOLL_CTL_ADD, mine[i].fd, &event);
      }
      // Connecting and registering are done; the thread now waits for `go`, so that set-up stays
      // out of the figures and all loops begin together.
      ++ready;
      while (!go) {
        std::this_thread::yield();
      }
      char command[64];
      const auto ask = [&](Conversation& c) {
        const std::size_t length = protocol.command(c.n, command);
        // clear keeps the string's capacity, so later answers of the same size need no allocation.
        c.answer.clear();
        c.asked = Clock::now();
        return send(c.fd, command, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
      };
      for (Conversation& c : mine) {
        ask(c);
      }
      auto& times = latencies[static_cast<std::size_t>(loop)];
      const auto end = Clock::now() + std::chrono::duration<double>(seconds);
      epoll_event events[256];
      char buffer[65536];
      while (Clock::now() < end) {
        // The 5 ms timeout lets the loop notice that its time is up even when no answer comes.
        const int count = epoll_wait(epoll, events, 256, 5);
        for (int e = 0; e < count; ++e) {
          Conversation& c = mine[events[e].data.u64];
          const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
          if (got <= 0) {
            ++wrong;
            // A connection that has ended stays readable, and a level-triggered epoll would report
            // it without pause. It leaves the set here and is closed with the others at the end.
            epoll_ctl(epoll, EPOLL_CTL_DEL, c.fd, nullptr);
            continue;
          }
          c.answer.append(buffer, static_cast<std::size_t>(got));
          // Part of an answer: the rest comes with a later event, and nothing new is asked until
          // then.
          if (!protocol.whole(c.answer)) {
            continue;
          }
          const auto now = Clock::now();
          // An answer that comes after the end is still checked, but does not count towards the
          // rate or the latencies.
          if (now < end) {
            times.push_back(std::chrono::duration<double, std::milli>(now - c.asked).count());
          }
          wrong += protocol.right(c.answer, c.n) ? 0 : 1;
          // Only after the check, which needs the number that was asked.
          ++c.n;
          ask(c);
        }
      }
      for (const Conversation& c : mine) {
        close(c.fd);
      }
      close(epoll);
    });
  }
  // Nothing is timed until every loop has its connections open.
  while (ready < loops) {
    std::this_thread::yield();
  }
  const double cpu_before = cpu_seconds();
  const auto started = Clock::now();
  go = true;
  for (auto& t : threads) {
    t.join();
  }
  const double wall = std::chrono::duration<double>(Clock::now() - started).count();
  std::vector<double> all;
  for (const auto& times : latencies) {
    all.insert(all.end(), times.begin(), times.end());
  }
  std::sort(all.begin(), all.end());
  Figures f;
  f.wrong = wrong;
  // The share is of all driver CPUs, even when fewer loops ran: 6 seconds of CPU over 2 seconds of
  // wall time on 4 CPUs is 6 / 8, or 0.75.
  f.driver_cpu = (cpu_seconds() - cpu_before) / (wall * cpus.client_count);
  if (!all.empty()) {
    // Divided by the seconds asked for, not by the wall time, since only answers from before the
    // end were recorded. With no answers at all the rate and the percentiles stay 0.
    f.per_second = static_cast<double>(all.size()) / seconds;
    f.p50_ms = all[all.size() / 2];
    // With 200 latencies this is index 198, the second largest. The product is taken before the
    // division, as 99 / 100 alone would be 0 in integers.
    f.p99_ms = all[all.size() * 99 / 100];
  }
  return f;
}

// The rounds of one row, reduced: the medians of each figure, and the range of the rates.
struct Row {
  Figures median;
  double least = 0;
  double most = 0;
};

// Each figure gets its own median, so the p50 and the rate of a row may come from different
// rounds. There must be at least one round, for both front() and the middle element.
Row reduce(const std::vector<Figures>& rounds) {
  // Takes a pointer to a member, so one lambda serves all the double fields.
  const auto median_of = [&](double Figures::*field) {
    std::vector<double> values;
    for (const Figures& f : rounds) {
      values.push_back(f.*field);
    }
    std::sort(values.begin(), values.end());
    // Index 3 of 7 rounds. For an even number it is the upper of the two middle values, not their
    // mean.
    return values[values.size() / 2];
  };
  Row row;
  row.median.per_second = median_of(&Figures::per_second);
  row.median.p50_ms = median_of(&Figures::p50_ms);
  row.median.p99_ms = median_of(&Figures::p99_ms);
  row.median.driver_cpu = median_of(&Figures::driver_cpu);
  row.least = rounds.front().per_second;
  row.most = rounds.front().per_second;
  for (const Figures& f : rounds) {
    // Wrong answers are added up, not reduced to a median, which could hide a fault that shows in
    // one round only.
    row.median.wrong += f.wrong;
    row.least = std::min(row.least, f.per_second);
    row.most = std::max(row.most, f.per_second);
  }
  return row;
}

struct Settings {
  double seconds;
  int rounds;
  Cpus cpus;
};

// Decides the exit status: 0 only if it is still 0 at the end. A plain long is enough, as the main
// thread alone adds to it; the worker threads count in atomics of their own.
long total_wrong = 0;

std::string range(const Row& row) {
  char text[64];
  std::snprintf(text, sizeof text, "%.0f-%.0f", row.least, row.most);
  return text;
}

// Clients that each loop on a whole memory dump in radix 2, 800 KB of answer, until told to stop.
class HeavyClients {
 public:
  // `cpus` is captured by reference and has to outlive the threads. The destructor joins them, so
  // it is enough that the set outlives this object.
  HeavyClients(int port, int count, const cpu_set_t& cpus) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, port, &cpus] {
        sched_setaffinity(0, sizeof cpus, &cpus);
        const int fd = connect_to(port);
        // Has to come first on the connection: the size expected of the dumps below is that of
        // radix 2.
        if (ask(fd, "radix 2") != "radix 2\nOk") {
          ++wrong_;
        }
        while (!stop_) {
          // Only the length is compared, which is cheap for an answer this long. A failed ask
          // returns an empty string, so it ends up here as well and stops this client.
          if (ask(fd, "md 0 65536").size() != 802818) {
            ++wrong_;
            break;
          }
        }
        close(fd);
      });
    }
  }
  ~HeavyClients() {
    // The flag is looked at between dumps, so the joins below wait for the answers still under
    // way.
    stop_ = true;
    for (auto& t : threads_) {
      t.join();
    }
    // Read after the joins, when no thread can add to it any more.
    total_wrong += wrong_;
  }

 private:
  // One command and its whole answer, however the receives cut it. An empty string stands for a
  // failed send or a connection that ended early.
  static std::string ask(int fd, const std::string& command) {
    if (send(fd, command.data(), command.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(command.size())) {
      return {};
    }
    std::string answer;
    char buffer[65536];
    while (!ends_with(answer, "Ok")) {
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) {
        return {};
      }
      answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer;
  }

  std::atomic<bool> stop_{false};
  std::atomic<long> wrong_{0};
  std::vector<std::thread> threads_;
};

// Clients that pipeline small commands without pause, as `yes 'eval 1' | nc` would: a writer
// keeps the connection full of lines, a reader takes the answers.
class PipeliningClients {
 public:
  PipeliningClients(int port, int count, const cpu_set_t& cpus) {
    std::string lines;
    // Whole lines of 7 bytes until 64 KiB is reached: 9363 of them, 65541 bytes.
    while (lines.size() < 64 * 1024) {
      lines += "eval 1\n";
    }
    for (int i = 0; i < count; ++i) {
      const int fd = connect_to(port);
      fds_.push_back(fd);
      // `lines` is copied into the thread, since the constructor's own string is gone once it
      // returns. The socket blocks, so send normally takes the whole block and the next one starts
      // at the beginning of a line.
      threads_.emplace_back([this, fd, lines, &cpus] {
        sched_setaffinity(0, sizeof cpus, &cpus);
        while (!stop_ && send(fd, lines.data(), lines.size(), MSG_NOSIGNAL) > 0) {
        }
      });
      // The answers are thrown away unchecked, but they must be read, or the connection would fill
      // up and the load would stall.
      threads_.emplace_back([this, fd, &cpus] {
        sched_setaffinity(0, sizeof cpus, &cpus);
        char buffer[65536];
        while (!stop_ && recv(fd, buffer, sizeof buffer, 0) > 0) {
        }
      });
    }
  }
  ~PipeliningClients() {
    stop_ = true;
    // Wakes threads blocked in send or recv, which would not see the flag otherwise. The
    // descriptors are closed only after the joins, so their numbers cannot be reused while a
    // thread still holds one.
    for (const int fd : fds_) {
      shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads_) {
      t.join();
    }
    for (const int fd : fds_) {
      close(fd);
    }
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<int> fds_;
  std::vector<std::thread> threads_;
};

void print_rule(const char* heading) {
  std::printf("\n%s\n", heading);
}

// Round trips beside the floor, in turns.
void throughput_rows(const Server& server, const Server& floor, const Settings& s) {
  print_rule("lock-step clients, server against its floor (an epoll server, a loop for each CPU)");
  std::printf("%-8s %11s %15s %7s %7s %11s %15s %7s %6s %8s\n", "clients", "server rt/s", "range",
              "p50 ms", "p99 ms", "floor rt/s", "range", "p99 ms", "ratio", "driver");
  for (const int clients : {1, 10, 50, 200}) {
    std::vector<Figures> mine, floors;
    // Taking turns within a round means that a slow spell of the machine falls on both sides and
    // not on one alone.
    for (int round = 0; round < s.rounds; ++round) {
      mine.push_back(lock_step(server.port, clients, s.seconds, cmdcon_protocol, s.cpus));
      floors.push_back(lock_step(floor.port, clients, s.seconds, floor_protocol, s.cpus));
    }
    const Row m = reduce(mine);
    const Row f = reduce(floors);
    total_wrong += m.median.wrong + f.median.wrong;
    // The ratio is the server's median rate over the floor's: 90000 against 100000 prints 0.90.
    // The last column shows the busier of the two drivers; close to 100% it means that the driver,
    // not the server, may have set the rate.
    std::printf("%-8d %11.0f %15s %7.3f %7.3f %11.0f %15s %7.3f %6.2f %7.0f%%\n", clients,
                m.median.per_second, range(m).c_str(), m.median.p50_ms, m.median.p99_ms,
                f.median.per_second, range(f).c_str(), f.median.p99_ms,
                m.median.per_second / f.median.per_second,
                100 * std::max(m.median.driver_cpu, f.median.driver_cpu));
  }
}

// What users would run instead, under the same load, where installed.
void other_server_rows(const Settings& s) {
  struct Other {
    const char* name;
    const char* program;
    // Builds the arguments once the port is known; start_silent puts the program's name before
    // them.
    std::function<std::vector<std::string>(int)> argv;
    const Protocol* protocol;
  };
  const std::string threads = std::to_string(s.cpus.server_count);
  const Other others[] = {
      {"memcached (version)", "memcached",
       [&](int port) {
         // UDP is switched off, and the user is named because memcached refuses to run as root
         // without one.
         return std::vector<std::string>{"-p", std::to_string(port),
                                         "-l", "127.0.0.1",
                                         "-U", "0",
                                         "-t", threads,
                                         "-u", "nobody",
                                         "-c", "20000"};
       },
       &memcached_protocol},
      {"redis-server (PING)", "redis-server",
       [](int port) {
         // Saving to disk is off, so that it does not disturb the figures. It must stay in the
         // foreground: a daemon would fork away from the pid that stop() signals and waits for.
         return std::vector<std::string>{
             "--port", std::to_string(port), "--bind", "127.0.0.1",   "--save",
             "",       "--appendonly",       "no",     "--daemonize", "no"};
       },
       &redis_protocol},
  };
  print_rule("the same load on what users would run instead");
  std::printf("%-22s %8s %11s %15s %7s %7s\n", "server", "clients", "rt/s", "range", "p50 ms",
              "p99 ms");
  for (const Other& other : others) {
    // The shell's `command -v` fails when the program is not on the PATH; the row then says so and
    // the benchmark goes on.
    if (system((std::string("command -v ") + other.program + " > /dev/null").c_str()) != 0) {
      std::printf("%-22s not installed\n", other.name);
      continue;
    }
    const Server server = start_silent(other.program, other.argv, s.cpus.servers);
    // start_silent has already said why.
    if (server.pid <= 0) {
      continue;
    }
    for (const int clients : {1, 10, 50, 200}) {
      std::vector<Figures> rounds;
      for (int round = 0; round < s.rounds; ++round) {
        rounds.push_back(lock_step(server.port, clients, s.seconds, *other.protocol, s.cpus));
      }
      const Row row = reduce(rounds);
      total_wrong += row.median.wrong;
      std::printf("%-22s %8d %11.0f %15s %7.3f %7.3f\n", other.name, clients, row.median.per_second,
                  range(row).c_str(), row.median.p50_ms, row.median.p99_ms);
    }
    stop(server);
  }
}

// A single connection in lock step, so its latency shows directly how long other load keeps one
// small command waiting.
Row light_client(const Server& server, const Settings& s) {
  std::vector<Figures> rounds;
  for (int round = 0; round < s.rounds; ++round) {
    rounds.push_back(lock_step(server.port, 1, s.seconds, cmdcon_protocol, s.cpus));
  }
  const Row row = reduce(rounds);
  total_wrong += row.median.wrong;
  return row;
}

// The last figure is the server's peak resident memory since it started, so a row also carries the
// peaks of the rows before it. An `alone` of 0 leaves out the comparison.
void print_light(const char* beside, const Row& row, const Server& server, double alone) {
  std::printf("%-36s %9.0f %15s %7.3f %7.3f %9.1f", beside, row.median.per_second,
              range(row).c_str(), row.median.p50_ms, row.median.p99_ms,
              static_cast<double>(status_kib(server.pid, "VmHWM")) / 1024);
  if (alone > 0) {
    std::printf("   %.2f of alone", row.median.per_second / alone);
  }
  std::printf("\n");
}

// Returns the server's resident memory in MiB with the idle connections open, which main prints
// later under its memory heading.
double light_client_rows(const Server& server, const Settings& s, long idle_most) {
  print_rule("a light lock-step client beside others");
  std::printf("%-36s %9s %15s %7s %7s %9s\n", "beside", "rt/s", "range", "p50 ms", "p99 ms",
              "peak MiB");
  const Row alone = light_client(server, s);
  print_light("nothing", alone, server, 0);
  {
    // The block bounds the load: the destructor at its end stops and joins these clients before
    // the next row starts.
    HeavyClients heavy(server.port, 5, s.cpus.clients);
    // Lets the load get under way before the light client is measured.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    print_light("5 heavy clients (md 64 KiB, radix 2)", light_client(server, s), server, 0);
  }
  {
    PipeliningClients pipelining(server.port, 2, s.cpus.clients);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    print_light("2 clients pipelining eval 1", light_client(server, s), server, 0);
  }
  std::vector<int> fds;
  for (long i = 0; i < idle_most; ++i) {
    const int fd = connect_to(server.port);
    // The first refusal ends the opening. The row's label uses fds.size(), so it names the number
    // really opened.
    if (fd < 0) {
      break;
    }
    fds.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // all of them accepted
  // Read before the light client runs, so it shows the idle connections alone on top of what the
  // server already held.
  const long idle_kib = status_kib(server.pid, "VmRSS");
  print_light((std::to_string(fds.size()) + " idle connections").c_str(), light_client(server, s),
              server, alone.median.per_second);
  for (const int fd : fds) {
    close(fd);
  }
  return static_cast<double>(idle_kib) / 1024;
}

// A thousand connections opened at once, each asking one command: the time from the connect to
// its answer.
void connection_storm(const Server& server, const Settings& s) {
  print_rule("1000 connections opened at once, each answered once");
  std::vector<double> medians, worst;
  for (int round = 0; round < s.rounds; ++round) {
    const int epoll = epoll_create1(0);
    std::vector<int> fds;
    // Both vectors are indexed by the connection's number, which its epoll events carry.
    std::vector<std::string> answers(1000);
    std::vector<bool> asked(1000, false);
    const auto start = Clock::now();
    for (int i = 0; i < 1000; ++i) {
      // Non-blocking, so the loop does not wait for one handshake before it begins the next.
      const int fd = connect_to(server.port, false);
      fds.push_back(fd);
      epoll_event event{};
      event.events = EPOLLOUT | EPOLLIN;
      event.data.u64 = static_cast<std::uint64_t>(i);
      epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    std::vector<double> times;
    epoll_event events[256];
    char buffer[256];
    // Ends when all 1000 are settled or after 10 seconds; the 100 ms timeout below keeps that
    // limit in force when no event comes.
    while (times.size() < 1000 && Clock::now() - start < std::chrono::seconds(10)) {
      const int count = epoll_wait(epoll, events, 256, 100);
      for (int e = 0; e < count; ++e) {
        const auto i = static_cast<std::size_t>(events[e].data.u64);
        if ((events[e].events & EPOLLOUT) != 0 && !asked[i]) {
          asked[i] = send(fds[i], "eval 1", 6, MSG_NOSIGNAL) == 6;
          // Writability is no longer of interest once the command is out; left on, it would wake
          // the loop again and again while the answer is awaited.
          epoll_event event{};
          event.events = EPOLLIN;
          event.data.u64 = i;
          epoll_ctl(epoll, EPOLL_CTL_MOD, fds[i], &event);
        }
        if ((events[e].events & EPOLLIN) != 0) {
          const ssize_t got = recv(fds[i], buffer, sizeof buffer, 0);
          if (got > 0) {
            answers[i].append(buffer, static_cast<std::size_t>(got));
          }
          // A connection is settled by the right answer or by a failed receive, and the latter
          // counts as wrong. An answer in pieces waits here for the rest.
          if (answers[i] == "0x1\nOk" || got <= 0) {
            total_wrong += answers[i] == "0x1\nOk" ? 0 : 1;
            // Measured from the one start before the first connect, so a late connection's time
            // includes the opening of those before it.
            times.push_back(
                std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            epoll_ctl(epoll, EPOLL_CTL_DEL, fds[i], nullptr);
          }
        }
      }
    }
    // Connections not settled within the 10 seconds count as wrong too: with 990 settled, 10 are
    // added.
    total_wrong += static_cast<long>(1000 - times.size());
    std::sort(times.begin(), times.end());
    medians.push_back(times.empty() ? 0 : times[times.size() / 2]);
    worst.push_back(times.empty() ? 0 : times.back());
    for (const int fd : fds) {
      close(fd);
    }
    close(epoll);
    // Gives the server a moment to clear away the closed connections before the next burst.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  std::sort(medians.begin(), medians.end());
  std::sort(worst.begin(), worst.end());
  // The median and range are of the rounds' medians; the last figure is the median over the rounds
  // of each round's slowest answer.
  std::printf("median %.1f ms (%.1f-%.1f over the rounds), last answer %.1f ms (median)\n",
              medians[medians.size() / 2], medians.front(), medians.back(),
              worst[worst.size() / 2]);
}

// What a client that pipelines long answers and reads none of them costs the server.
void unread_memory(const Server& server) {
  constexpr int clients = 20;
  // Lines end in a newline here because many commands travel in one send, where the lock-step
  // clients send one at a time and wait.
  std::string dumps = "radix 2\n";
  for (int i = 0; i < 20; ++i) {
    dumps += "md 0 65536\n";
  }
  const long before = status_kib(server.pid, "VmRSS");
  std::vector<int> fds;
  for (int i = 0; i < clients; ++i) {
    const int fd = connect_to(server.port);
    send(fd, dumps.data(), dumps.size(), MSG_NOSIGNAL);
    fds.push_back(fd);
  }
  // Time for the server to work through what it will accept before its memory is read again.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const long after = status_kib(server.pid, "VmRSS");
  // The growth is shared out over the 20 clients: 20480 KiB more in all prints as 1024 KiB.
  std::printf("a client that pipelines whole dumps and reads none costs the server %.0f KiB\n",
              static_cast<double>(after - before) / clients);
  for (const int fd : fds) {
    close(fd);
  }
}

// Lifts the soft limit to the hard one. It has to run before the servers are started, since a
// child inherits the limits, and thousands of connections cost a descriptor on each side.
void raise_open_file_limit() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_server_load SERVER FLOOR [SECONDS [ROUNDS]]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  raise_open_file_limit();
  Settings s{argc > 3 ? std::atof(argv[3]) : 2.0, argc > 4 ? std::atoi(argv[4]) : 7, split_cpus()};
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  // Keeps 1000 descriptors back for everything else: a limit of 4096 leaves 3096 idle connections,
  // and a large one is capped at 10000.
  const long idle_most = std::min<long>(10000, static_cast<long>(files.rlim_cur) - 1000);
  // The client limit lies 1100 above the idle connections, 11100 at most, so the light client
  // still gets in beside them.
  const Server server = start_announcing({argv[1], "--threads", std::to_string(s.cpus.server_count),
                                          "--max-clients", std::to_string(idle_most + 1100), "0"},
                                         s.cpus.servers);
  const Server floor =
      start_announcing({argv[2], std::to_string(s.cpus.server_count)}, s.cpus.servers);
  std::printf(
      "cmdcon-server load benchmark: %d server CPUs (--threads %d), %d driver CPUs, %d rounds "
      "of %.1f s a row, medians and their range, on 127.0.0.1\n",
      s.cpus.server_count, s.cpus.server_count, s.cpus.client_count, s.rounds, s.seconds);
  throughput_rows(server, floor, s);
  // The short run skips the other tables but ends like the full one, with both servers stopped and
  // wrong answers turned into exit status 1.
  if (argc > 5 && std::string(argv[5]) == "throughput") {
    stop(server);
    stop(floor);
    return total_wrong == 0 ? 0 : 1;
  }
  other_server_rows(s);
  // Measured here, in the row with the idle connections, and printed further down with the other
  // memory figure.
  const double idle_mib = light_client_rows(server, s, idle_most);
  connection_storm(server, s);
  print_rule("memory");
  std::printf("the server holds %.1f MiB with %ld idle connections open\n", idle_mib, idle_most);
  unread_memory(server);
  std::printf("\nwrong answers: %ld\n", total_wrong);
  // Both servers are children of this process and would run on after it if they were not stopped.
  stop(server);
  stop(floor);
  return total_wrong == 0 ? 0 : 1;
}
