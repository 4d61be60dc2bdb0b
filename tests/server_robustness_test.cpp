// The reference server as careless and hostile clients find it: commands framed however they
// arrive, overlong ones, idle connections, descriptors that run out, memory, and stopping.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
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
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  for (int i = 0; i < 13; ++i) {
    stat >> field;
  }
  long user = 0;
  long system = 0;
  stat >> user >> system;
  EXPECT_LT(user + system, 30) << "clock ticks of CPU";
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

}  // namespace
