// The load driver of bench/server: starts cmdcon-server and the floor server side by side on
// 127.0.0.1, drives them with lock-step clients, a thread each, checking every answer, and prints
// a table of round trips a second and latencies.
//
//   bench_server_load SERVER FLOOR [SECONDS]
//
// Figures only: nothing is asserted. SECONDS is how long each row runs (default 1.5).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// CPUs split in two: the servers' half and the clients'.
struct Cpus {
  cpu_set_t servers;
  cpu_set_t clients;
  int server_count = 0;
};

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
  const std::size_t half = std::max<std::size_t>(1, ids.size() / 2);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    CPU_SET(ids[i], i < half || ids.size() == 1 ? &cpus.servers : &cpus.clients);
  }
  if (ids.size() == 1) {
    cpus.clients = cpus.servers;
  }
  cpus.server_count = static_cast<int>(half);
  return cpus;
}

// A server started as a child on its CPUs, which announces its port on its first line.
struct Server {
  pid_t pid = -1;
  int port = 0;
};

Server start(const std::vector<std::string>& argv, const cpu_set_t& cpus) {
  int out[2];
  if (pipe(out) != 0) {
    std::perror("pipe");
    std::exit(1);
  }
  Server server;
  server.pid = fork();
  if (server.pid == 0) {
    sched_setaffinity(0, sizeof cpus, &cpus);
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) {
      args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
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

void stop(const Server& server) {
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
}

long peak_rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

int connect_to(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<std::uint16_t>(port));
  where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    close(fd);
    return -1;
  }
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return fd;
}

// Sends `command` and reads until the answer ends in "Ok". Returns the answer, empty when the
// connection failed.
std::string ask(int fd, const std::string& command) {
  if (send(fd, command.data(), command.size(), MSG_NOSIGNAL) !=
      static_cast<ssize_t>(command.size())) {
    return {};
  }
  std::string answer;
  char buffer[65536];
  while (answer.size() < 2 || answer.compare(answer.size() - 2, 2, "Ok") != 0) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return {};
    }
    answer.append(buffer, static_cast<std::size_t>(got));
  }
  return answer;
}

std::string hex(unsigned long long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llx\nOk", value);
  return text;
}

struct Figures {
  double per_second = 0;
  double p50_ms = 0;
  double p99_ms = 0;
  long wrong = 0;
};

// `clients` lock-step clients asking `eval N` (or anything, of the floor) for `seconds`.
Figures measure(int port, int clients, double seconds, bool floor, const cpu_set_t& cpus) {
  std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
  std::atomic<long> wrong{0};
  std::atomic<bool> go{false};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      sched_setaffinity(0, sizeof cpus, &cpus);
      const int fd = connect_to(port);
      ++ready;
      while (!go) {
        std::this_thread::yield();
      }
      const auto end = Clock::now() + std::chrono::duration<double>(seconds);
      auto& mine = latencies[static_cast<std::size_t>(i)];
      for (unsigned long long n = static_cast<unsigned long long>(i) << 32; Clock::now() < end;
           ++n) {
        const auto start = Clock::now();
        const std::string answer = ask(fd, "eval " + std::to_string(n));
        mine.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (answer != (floor ? "Ok" : hex(n))) {
          ++wrong;
          break;
        }
      }
      close(fd);
    });
  }
  while (ready < clients) {
    std::this_thread::yield();
  }
  go = true;
  for (auto& t : threads) {
    t.join();
  }
  std::vector<double> all;
  for (const auto& mine : latencies) {
    all.insert(all.end(), mine.begin(), mine.end());
  }
  std::sort(all.begin(), all.end());
  Figures f;
  f.wrong = wrong;
  if (!all.empty()) {
    f.per_second = static_cast<double>(all.size()) / seconds;
    f.p50_ms = all[all.size() / 2];
    f.p99_ms = all[all.size() * 99 / 100];
  }
  return f;
}

constexpr int repeats = 3;

// The median of `repeats` measurements, by round trips a second; the wrong answers of all.
Figures median_of(std::vector<Figures> runs) {
  long wrong = 0;
  for (const Figures& f : runs) {
    wrong += f.wrong;
  }
  std::sort(runs.begin(), runs.end(),
            [](const Figures& a, const Figures& b) { return a.per_second < b.per_second; });
  Figures middle = runs[runs.size() / 2];
  middle.wrong = wrong;
  return middle;
}

Figures round_trips(int port, int clients, double seconds, bool floor, const cpu_set_t& cpus) {
  std::vector<Figures> runs;
  for (int i = 0; i < repeats; ++i) {
    runs.push_back(measure(port, clients, seconds / repeats, floor, cpus));
  }
  return median_of(runs);
}

// The server and the floor measured in turns, so that a machine that grows busier or quieter
// meanwhile weighs on both alike.
std::pair<Figures, Figures> in_turns(int server, int floor, int clients, double seconds,
                                     const cpu_set_t& cpus) {
  std::vector<Figures> s, f;
  for (int i = 0; i < repeats; ++i) {
    s.push_back(measure(server, clients, seconds / repeats, false, cpus));
    f.push_back(measure(floor, clients, seconds / repeats, true, cpus));
  }
  return {median_of(s), median_of(f)};
}

// Clients that each loop on a whole memory dump in radix 2, 800 KB of answer, until told to stop.
class HeavyClients {
 public:
  HeavyClients(int port, int count, const cpu_set_t& cpus) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, port, &cpus] {
        sched_setaffinity(0, sizeof cpus, &cpus);
        const int fd = connect_to(port);
        if (ask(fd, "radix 2") != "radix 2\nOk") {
          ++wrong_;
        }
        while (!stop_) {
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
    stop_ = true;
    for (auto& t : threads_) {
      t.join();
    }
  }
  long wrong() const { return wrong_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> wrong_{0};
  std::vector<std::thread> threads_;
};

void raise_open_file_limit() {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  setrlimit(RLIMIT_NOFILE, &files);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_server_load SERVER FLOOR [SECONDS]\n");
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  raise_open_file_limit();
  const double seconds = argc > 3 ? std::atof(argv[3]) : 1.5;
  const Cpus cpus = split_cpus();
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const long idle_most = std::min<long>(10000, static_cast<long>(files.rlim_cur) - 200);
  const Server server = start({argv[1], "--threads", std::to_string(cpus.server_count),
                               "--max-clients", std::to_string(idle_most + 100), "0"},
                              cpus.servers);
  const Server floor = start({argv[2]}, cpus.servers);
  std::printf(
      "cmdcon-server load benchmark: %d server CPUs (--threads %d), %.1f s a row in %d "
      "turns, medians, lock-step clients on 127.0.0.1\n\n",
      cpus.server_count, cpus.server_count, seconds, repeats);

  std::printf("%-26s %12s %8s %8s %12s %8s %8s %7s %9s\n", "clients", "server rt/s", "p50 ms",
              "p99 ms", "floor rt/s", "p50 ms", "p99 ms", "ratio", "peak MiB");
  long wrong = 0;
  for (const int clients : {1, 10, 50, 200}) {
    const auto [s, f] = in_turns(server.port, floor.port, clients, seconds, cpus.clients);
    wrong += s.wrong + f.wrong;
    std::printf("%-26d %12.0f %8.3f %8.3f %12.0f %8.3f %8.3f %7.2f %9.1f\n", clients, s.per_second,
                s.p50_ms, s.p99_ms, f.per_second, f.p50_ms, f.p99_ms, s.per_second / f.per_second,
                static_cast<double>(peak_rss_kib(server.pid)) / 1024);
  }

  std::printf("\n%-26s %12s %8s %8s %9s\n", "a light client beside", "rt/s", "p50 ms", "p99 ms",
              "peak MiB");
  for (const int heavy : {0, 1, 5}) {
    HeavyClients load(server.port, heavy, cpus.clients);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the heavy ones under way
    const Figures light = round_trips(server.port, 1, seconds, false, cpus.clients);
    wrong += light.wrong + load.wrong();
    std::printf("%-26s %12.0f %8.3f %8.3f %9.1f\n",
                (std::to_string(heavy) + " heavy clients (md 64 KiB, radix 2)").c_str(),
                light.per_second, light.p50_ms, light.p99_ms,
                static_cast<double>(peak_rss_kib(server.pid)) / 1024);
  }

  double alone = 0;
  for (const long idle : {0L, 1000L, idle_most}) {
    std::vector<int> fds;
    for (long i = 0; i < idle; ++i) {
      const int fd = connect_to(server.port);
      if (fd < 0) {
        break;
      }
      fds.push_back(fd);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // all of them accepted
    const Figures light = round_trips(server.port, 1, seconds, false, cpus.clients);
    wrong += light.wrong;
    alone = idle == 0 ? light.per_second : alone;
    std::printf("%-26s %12.0f %8.3f %8.3f %9.1f   %.2f of alone\n",
                (std::to_string(fds.size()) + " idle connections").c_str(), light.per_second,
                light.p50_ms, light.p99_ms, static_cast<double>(peak_rss_kib(server.pid)) / 1024,
                light.per_second / alone);
    for (const int fd : fds) {
      close(fd);
    }
  }
  std::printf("\nwrong answers: %ld\n", wrong);
  stop(server);
  stop(floor);
  return wrong == 0 ? 0 : 1;
}
