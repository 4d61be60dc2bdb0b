// The reference server as careless and hostile clients find it: commands framed however they
// arrive, overlong ones, idle connections, descriptors that run out, memory, and stopping.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "server/event_loop.h"
#include "tests/support/client_under_test.h"
#include "tests/support/server_process.h"
#include "tests/support/socket_io.h"

namespace {

using namespace std::chrono_literals;

const std::string mebibyte_eval = "eval" + std::string(1024 * 1024 - 5, ' ') + "1";

// A field of /proc/PID/status in KiB, such as VmRSS or VmHWM.
long status_kib(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(field + ":", 0) == 0) {
      return std::stol(line.substr(field.size() + 1));
    }
  }
  return -1;
}

// The cores this process may run on, which under `taskset` are fewer than the machine has.
unsigned usable_cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return std::max(1u, std::thread::hardware_concurrency());
  }
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// Sends `bytes` and waits until the server has taken them out of its socket, so that what is
// sent next arrives in a read of its own.
void send_taken(const RawClient& client, const std::string& bytes) {
  client.send(bytes);
  ASSERT_TRUE(wait_until_peer_took(client.fd()));
}

TEST(ServerFraming, LinesInOneSegmentAreAnsweredInOrder) {
  ServerProcess server;
  RawClient client(server.port());
  client.send("eval 1\neval 2\r\n\nbogus\neval 0b11 shr 1\n");
  EXPECT_EQ(client.wait_for_answers(5),
            (std::vector<std::string>{"0x1\nOk", "0x2\nOk", "Ok", "Syntax error", "0x1\nOk"}));
}

// Once a connection has sent a line feed, a command that arrives in pieces is still one.
TEST(ServerFraming, ALineCutAtEveryPointIsOneCommand) {
  ServerProcess server;
  const std::string lines = "mw 0 0x1 2\neval 12h\r\n";
  for (std::size_t cut = 1; cut < lines.size(); ++cut) {
    RawClient client(server.port());
    EXPECT_EQ(client.ask("radix 16\n"), "radix 16\nOk");
    send_taken(client, lines.substr(0, cut));
    client.send(lines.substr(cut));
    EXPECT_EQ(client.wait_for_answers(2), (std::vector<std::string>{"Ok", "0x12\nOk"})) << cut;
    EXPECT_EQ(client.ask("md 0 2\n"), "0x0000: 0x01 0x02\nOk");
  }
}

TEST(ServerFraming, TheLastLineMayLackItsLineFeed) {
  ServerProcess server;
  RawClient client(server.port());
  client.send("eval 1\neval 2");
  shutdown(client.fd(), SHUT_WR);  // as `nc -N` does at the end of its input
  EXPECT_EQ(client.wait_for_answers(2), (std::vector<std::string>{"0x1\nOk", "0x2\nOk"}));
  EXPECT_TRUE(client.wait_for_close());
}

// Without line feeds, what arrives with pauses shorter than the settle time (a tenth of a second)
// is one command: here the server has read the first part before the rest is sent. The pause the
// server saw is at most the time from the end of the first send to the end of the second, which
// the test measures itself; an attempt whose pause a busy machine stretched is made again.
TEST(ServerFraming, ACommandWithoutLineFeedsThatArrivesInPartsIsOneCommand) {
  ServerProcess server;
  const std::string first = mebibyte_eval.substr(0, 600'000);
  const std::string rest = mebibyte_eval.substr(first.size());
  for (int attempt = 0; attempt < 10; ++attempt) {
    RawClient client(server.port());
    client.send(first);
    const auto first_sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_until_peer_took(client.fd()));
    client.send(rest);
    if (std::chrono::steady_clock::now() - first_sent > 80ms) {
      continue;
    }
    EXPECT_EQ(client.wait_for_answer(), "0x1\nOk");
    return;
  }
  GTEST_SKIP() << "the machine was too busy to send the parts closely enough";
}

// A command sent in one write is one command, whatever its length, over the loopback's segments
// and a network's smaller ones: two thousand of them, from a few bytes to a mebibyte long, from
// many clients at once, each answered right and in turn.
TEST(ServerFraming, EveryCommandSentInOneWriteIsOneCommand) {
  ServerProcess server({"--max-clients", "100"});
  constexpr int clients = 20;
  constexpr int each = 100;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < clients; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(static_cast<unsigned>(t));
      std::uniform_real_distribution<double> log_length(std::log(8.0), std::log(1024.0 * 1024));
      RawClient client(server.port(), "127.0.0.1", t % 2 == 0 ? 0 : 536);
      for (int i = 0; i < each && wrong == 0; ++i) {
        const auto length = static_cast<std::size_t>(std::exp(log_length(random)));
        const int value = t * each + i;
        const std::string text = std::to_string(value);
        const std::string command =
            "eval" + std::string(std::max<std::size_t>(1, length - 4 - text.size()), ' ') + text;
        char expected[32];
        std::snprintf(expected, sizeof expected, "0x%x\nOk", static_cast<unsigned>(value));
        if (client.ask(command) != expected) {
          ++wrong;
          ADD_FAILURE() << "a command of " << command.size() << " bytes was not answered "
                        << expected;
        }
      }
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  EXPECT_EQ(wrong, 0);
}

// A long command framed by arrival is answered when its settle time is up after its last piece,
// not at some later look, and the server does not spin while it waits.
TEST(ServerFraming, ALongCommandIsAnsweredWhenItsSettleTimeIsUp) {
  ServerProcess server;
  RawClient client(server.port());
  const std::string command = "eval" + std::string(100'000, ' ') + "6";
  const long before = server.cpu_ticks();
  std::vector<std::chrono::steady_clock::duration> waits;
  for (int i = 0; i < 5; ++i) {
    client.send(command);
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(client.wait_for_answer(), "0x6\nOk");
    waits.push_back(std::chrono::steady_clock::now() - sent);
    EXPECT_GE(waits.back(), 95ms);
  }
  // The median, since one wake-up on a loaded machine may come late; a server that looked
  // only at its next idle sweep would be late every time.
  std::sort(waits.begin(), waits.end());
  EXPECT_LT(waits[2], 500ms) << "answered after its time was up";
  EXPECT_LT(server.cpu_ticks() - before, 15) << "clock ticks of CPU in half a second of waiting";
}

// The limit on a command's length, on both sides of it, framed by lines and by arrival.
TEST(ServerFraming, ACommandOverTheLimitIsAnsweredOnceAndTheConnectionGoesOn) {
  ServerProcess server;
  for (const std::string end : {"\n", ""}) {
    SCOPED_TRACE(end.empty() ? "by arrival" : "by lines");
    RawClient client(server.port());
    if (!end.empty()) {
      // Framed by lines from the first byte of the long command on, however it arrives.
      EXPECT_EQ(client.ask("eval 0\n"), "0x0\nOk");
    }
    EXPECT_EQ(client.ask(mebibyte_eval + end), "0x1\nOk");
    EXPECT_EQ(client.ask(mebibyte_eval + "2" + end), "Error: command too long\nOk");
    EXPECT_EQ(client.ask("eval 3" + end), "0x3\nOk");
  }
}

// cmdcon sends each command in one send, with nothing after it: a mebibyte arrives in many
// pieces, on a machine that is busy (a spinning thread beside the programs on every core), and
// is still one command.
TEST(ServerWithClient, AMebibyteCommandArrivesWholeTwentyTimesOnABusyMachine) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "under ThreadSanitizer's slowdown and the load, twenty mebibytes take half "
                  "the time-out; the other builds test this timing";
#endif
  ServerProcess server;
  std::atomic<bool> busy{true};
  std::vector<std::thread> load;
  for (unsigned i = 0; i < usable_cores(); ++i) {
    load.emplace_back([&] {
      for (volatile unsigned long spin = 0; busy; spin = spin + 1) {
      }
    });
  }
  std::string input;
  std::string expected;
  for (int i = 0; i < 20; ++i) {
    input += mebibyte_eval + "\n";
    expected += "0x1\n";
  }
  const ProcessResult r = run_cmdcon({"-q", "-t", "30", std::to_string(server.port())}, input);
  busy = false;
  for (std::thread& t : load) {
    t.join();
  }
  expect_run(r, expected, 0);
}

TEST(ServerLimits, IdleConnectionsAreClosedAndBusyOnesKept) {
  ServerProcess server({"--idle-timeout", "0.3"});
  RawClient silent(server.port());
  RawClient quiet_after(server.port());
  EXPECT_EQ(quiet_after.ask("eval 1"), "0x1\nOk");
  RawClient busy(server.port());
  const auto until = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < until) {
    ASSERT_EQ(busy.ask("eval 2"), "0x2\nOk");
    std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(silent.wait_for_close());
  EXPECT_TRUE(quiet_after.wait_for_close());
  EXPECT_EQ(busy.ask("eval 3"), "0x3\nOk");
}

TEST(ServerLimits, MoreClientsThanTheOpenFileLimitAllowsAreRefused) {
  const ProcessResult r =
      run_process({"sh", "-c", "ulimit -n 40 && exec \"$0\" --max-clients 64 0", server_path()});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("does not fit the limit of open files"), std::string::npos) << r.err;
}

// Out of descriptors, the server turns waiting connections away instead of spinning on them. It
// runs in a child of the test, whose open-file limit is low.
TEST(ServerLimits, RunningOutOfDescriptorsTurnsClientsAwayWithoutSpinning) {
  const int listener = listen_on("127.0.0.1", 64);
  fcntl(listener, F_SETFL, fcntl(listener, F_GETFL) | O_NONBLOCK);
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const rlimit few{24, 24};
    setrlimit(RLIMIT_NOFILE, &few);
    serve(listener, stop[0], {2, 1000, std::chrono::seconds(300), std::chrono::milliseconds(100)});
    _exit(0);
  }
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 40; ++i) {
    clients.push_back(std::make_unique<RawClient>(local_port(listener)));
  }
  int answered = 0;
  int turned_away = 0;
  for (const auto& client : clients) {
    const std::string answer = client->ask("eval 7\n");
    answered += answer == "0x7\nOk";
    turned_away += answer.empty() && client->wait_for_close();
  }
  EXPECT_EQ(answered + turned_away, 40);
  EXPECT_GT(answered, 0);
  EXPECT_GT(turned_away, 0);
  std::this_thread::sleep_for(500ms);  // the time over which any spinning would show
  EXPECT_LT(cpu_ticks_of(pid), 30) << "clock ticks of CPU";
  ASSERT_EQ(write(stop[1], "x", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(stop[0]);
  close(stop[1]);
  close(listener);
}

// A connection's buffers shrink back once a large command is done: idle connections cost a few
// KiB each, whatever they sent before.
TEST(ServerLimits, IdleConnectionsAfterLargeCommandsKeepLittleMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator keeps freed memory on purpose";
#endif
  ServerProcess server({"--max-clients", "100"});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(std::make_unique<RawClient>(server.port()));
    // A line first, so that the long command is framed by lines however its parts arrive.
    ASSERT_EQ(clients.back()->ask("eval 0\n"), "0x0\nOk");
    ASSERT_EQ(clients.back()->ask(mebibyte_eval + "\n"), "0x1\nOk");
  }
  const long current = status_kib(server.pid(), "VmRSS");
  const long peak = status_kib(server.pid(), "VmHWM");
  EXPECT_LT(current, 16 * 1024) << "KiB now, with a peak of " << peak;
}

// Stopping, the server sends what it owes, shuts its sending side and reads what the clients
// still send, so that none gets a reset for bytes it had sent.
TEST(ServerStopping, GivesNoResetForUnreadInput) {
  const auto ends_in_order = [](const RawClient& client) {
    client.send(std::string(200'000, 'j'));
    char buffer[4096];
    for (;;) {
      if (!wait_readable(client.fd())) {
        return std::string("no end within the time-out");
      }
      const ssize_t got = recv(client.fd(), buffer, sizeof buffer, 0);
      if (got == 0) {
        return std::string("closed");
      }
      if (got < 0) {
        return std::string(std::strerror(errno));
      }
    }
  };
  {
    ServerProcess server;
    RawClient client(server.port());
    EXPECT_EQ(client.ask("terminate\n"), "cmdcon-server stopping\nOk");
    EXPECT_EQ(ends_in_order(client), "closed");
    EXPECT_EQ(server.wait_for_exit(), 0);
  }
  for (const int number : {SIGTERM, SIGINT}) {
    ServerProcess server;
    RawClient client(server.port());
    EXPECT_EQ(client.ask("eval 1\n"), "0x1\nOk");
    server.signal(number);
    EXPECT_EQ(ends_in_order(client), "closed");
    EXPECT_EQ(server.wait_for_exit(), 0);
  }
}

// Twenty dumps of the whole memory in radix 2, 16 MB: a client that pipelines them and reads none
// is owed more than the sockets between it and the server hold.
std::string dumps_pipelined() {
  std::string commands = "radix 2\n";
  for (int i = 0; i < 20; ++i) {
    commands += "md 0 65536\n";
  }
  return commands;
}
const std::string unread_dumps = dumps_pipelined();

// CPU time the server spends over `span`, in clock ticks: a loop that spins shows as about as
// many ticks as the span has hundredths of a second.
long ticks_over(const ServerProcess& server, std::chrono::milliseconds span) {
  const long before = server.cpu_ticks();
  std::this_thread::sleep_for(span);
  return server.cpu_ticks() - before;
}

// Asks `command` of new connections until one is answered; empty when none was within the bound.
std::string ask_when_served(int port, const std::string& command, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    RawClient client(port);
    const std::string answer = client.ask(command);
    if (!answer.empty()) {
      return answer;
    }
    std::this_thread::sleep_for(50ms);
  }
  return {};
}

// Waits until what the server sends `client`, which reads none of it, fills the sockets between
// them: the server then owes what it cannot send.
void wait_until_full(const RawClient& client) {
  int unread = -1;
  for (int still = 0, looks = 0; still < 10 && looks < 500; ++looks) {
    std::this_thread::sleep_for(10ms);
    int now = 0;
    ioctl(client.fd(), FIONREAD, &now);
    still = now == unread && now > 0 ? still + 1 : 0;
    unread = now;
  }
}

// A client that resets its connection while an answer is owed is gone at once: its loop does not
// spin, and its slot is free for the next client.
TEST(ServerLimits, ClientsThatResetWhileOwedAreClosedAtOnce) {
  ServerProcess server({"--max-clients", "4", "--threads", "2"});
  for (int i = 0; i < 4; ++i) {
    RawClient client(server.port());
    client.send(unread_dumps);
    wait_until_full(client);
  }  // closed with unread bytes: a reset
  EXPECT_EQ(ask_when_served(server.port(), "eval 1\n", 5s), "0x1\nOk");
  EXPECT_LT(ticks_over(server, 500ms), 10) << "clock ticks of CPU while nothing is to be done";
  RawClient observer(server.port());
  EXPECT_NE(observer.ask("info\n").find("\nclients 1\n"), std::string::npos);
}

// A client that closes frees its slot for the next even before the loop that served it has taken
// the close: one that comes just then is served, not turned away. One past the limit of clients
// still open is closed.
TEST(ServerLimits, OnlyClientsStillOpenCountAgainstTheLimit) {
  constexpr int at_once = 4;
  ServerProcess server({"--max-clients", std::to_string(at_once), "--threads", "2"});
  std::atomic<int> turned_away{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < at_once; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        RawClient client(server.port());
        if (client.ask("eval 1\n") != "0x1\nOk") {
          ++turned_away;
        }
      }
    });
  }
  for (std::thread& client : clients) {
    client.join();
  }
  EXPECT_EQ(turned_away.load(), 0);
  std::vector<std::unique_ptr<RawClient>> holders;
  for (int c = 0; c < at_once - 1; ++c) {
    holders.push_back(std::make_unique<RawClient>(server.port()));
    EXPECT_EQ(holders.back()->ask("eval 3\n"), "0x3\nOk");
  }
  RawClient holder(server.port());
  EXPECT_EQ(holder.ask("eval 2\n"), "0x2\nOk");
  RawClient beyond(server.port());
  EXPECT_TRUE(beyond.wait_for_close());
}

// A client that never reads what it is owed loses its slot after the idle time-out, as a silent
// one does.
TEST(ServerLimits, ClientsThatNeverReadLoseTheirSlots) {
  ServerProcess server({"--max-clients", "2", "--idle-timeout", "0.5"});
  std::vector<std::unique_ptr<RawClient>> stuck;
  for (int i = 0; i < 2; ++i) {
    stuck.push_back(std::make_unique<RawClient>(server.port()));
    stuck.back()->send(unread_dumps);
  }
  EXPECT_EQ(ask_when_served(server.port(), "eval 2\n", 5s), "0x2\nOk");
  for (const auto& client : stuck) {
    EXPECT_TRUE(client->wait_for_close());
  }
}

// Deadlines are kept apart and dispatched when due: an idle connection is closed when its time
// is up, not at the next look over all connections.
TEST(ServerLimits, AnIdleConnectionIsClosedWhenItsTimeIsUp) {
  ServerProcess server({"--idle-timeout", "0.3"});
  RawClient client(server.port());
  // The server last heard from the client after the send and before the answer came.
  const auto sent = std::chrono::steady_clock::now();
  EXPECT_EQ(client.ask("eval 3\n"), "0x3\nOk");
  const auto answered = std::chrono::steady_clock::now();
  EXPECT_TRUE(client.wait_for_close());
  const auto closed = std::chrono::steady_clock::now();
  EXPECT_GE(closed - sent, 300ms);
  EXPECT_LT(closed - answered, 700ms) << "closed at a sweep rather than at its time";
}

// The server counts every descriptor it needs before it starts: one that would not fit is
// refused there, and one that fits is served, whatever the number of loops.
TEST(ServerLimits, EveryLoopsDescriptorsAreCountedAtStart) {
  const ProcessResult refused = run_process(
      {"sh", "-c", "ulimit -n 200 && exec \"$0\" --max-clients 184 --threads 15 0", server_path()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("does not fit the limit of open files"), std::string::npos)
      << refused.err;
  EXPECT_EQ(refused.out, "");
  const ProcessResult too_many =
      run_process({"sh", "-c", "ulimit -n 1024 && exec \"$0\" --threads 256 0", server_path()});
  EXPECT_EQ(too_many.status, 1);
  EXPECT_NE(too_many.err.find("does not fit the limit of open files"), std::string::npos)
      << too_many.err;
  ServerProcess many({"--threads", "200"}, {"sh", "-c", "ulimit -n 1024 && exec \"$0\" \"$@\""});
  std::vector<std::unique_ptr<RawClient>> clients;
  for (int i = 0; i < 64; ++i) {
    clients.push_back(std::make_unique<RawClient>(many.port()));
  }
  for (const auto& client : clients) {
    EXPECT_EQ(client->ask("eval 4\n"), "0x4\nOk");
  }
}

// A thousand clients that connect at once are all taken into the listener's queue, none left to
// send its SYN again: the server is stopped meanwhile, so that only the queue holds them.
TEST(Server, AThousandClientsConnectingAtOnceAreAllQueued) {
  std::ifstream somaxconn("/proc/sys/net/core/somaxconn");
  int most = 0;
  somaxconn >> most;
  if (most < 1000) {
    GTEST_SKIP() << "the system queues at most " << most << " connections to a listener";
  }
  ServerProcess server({"--max-clients", "2000"});
  server.signal(SIGSTOP);
  std::vector<int> fds;
  for (int i = 0; i < 1000; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(static_cast<std::uint16_t>(server.port()));
    where.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connect(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where);
    fds.push_back(fd);
  }
  int made = 0;
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  for (const int fd : fds) {
    pollfd p{fd, POLLOUT, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (poll(&p, 1, static_cast<int>(std::max<long>(left.count(), 0))) == 1) {
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      made += error == 0;
    }
  }
  server.signal(SIGCONT);
  for (const int fd : fds) {
    close(fd);
  }
  EXPECT_EQ(made, 1000);
}

// Stopping, the server reads no more from a client that has ended its input: one that also
// reads nothing costs it no CPU while the server waits to send what it owes.
TEST(ServerStopping, AHalfClosedClientThatDoesNotReadCostsNothing) {
  ServerProcess server;
  RawClient client(server.port());
  client.send(unread_dumps);
  wait_until_full(client);
  shutdown(client.fd(), SHUT_WR);
  server.signal(SIGTERM);
  EXPECT_LT(ticks_over(server, 1s), 20) << "clock ticks of CPU while it waits to send";
  EXPECT_EQ(server.wait_for_exit(), 0);
}

// By default the server has a loop for each CPU it may use, not for each the machine has.
TEST(Server, HasALoopForEachCpuItMayUse) {
  ServerProcess server({}, {"taskset", "-c", "0"});
  RawClient client(server.port());
  EXPECT_EQ(client.ask("eval 5\n"), "0x5\nOk");
  EXPECT_EQ(status_kib(server.pid(), "Threads"), 1);
}

}  // namespace
