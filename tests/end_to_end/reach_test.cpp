// Reaching servers through the real client: names and IPv6 with --resolve, the reasons of -v,
// waiting for a server with --retry, and rounds that connect anew with --reconnect. Suites named
// Posix... need the POSIX client; the others run under Wine too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/server_process.h"
#include "tests/support/socket_io.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// A port on `host` that nothing listens on as the test begins, for a test that listens there
// later. (A test whose port must refuse throughout holds an UnusedPort.)
int unused_port(const std::string& host = "127.0.0.1") {
  const int fd = listen_on(host, 1);
  const int port = local_port(fd);
  ::close(fd);
  return port;
}

// A listener at a given port of `host` (127.0.0.1 or ::1), which may have been in use a moment
// ago.
int listen_at(const std::string& host, int port) {
  const bool v6 = host == "::1";
  const int fd = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_storage where{};
  socklen_t length = 0;
  if (v6) {
    auto& record = reinterpret_cast<sockaddr_in6&>(where);
    record.sin6_family = AF_INET6;
    record.sin6_port = htons(static_cast<std::uint16_t>(port));
    record.sin6_addr = in6addr_loopback;
    length = sizeof record;
  } else {
    auto& record = reinterpret_cast<sockaddr_in&>(where);
    record.sin_family = AF_INET;
    record.sin_port = htons(static_cast<std::uint16_t>(port));
    record.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof record;
  }
  if (bind(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0 || listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Reads `command` whole from `fd`; false when the client closed or the wait ran out.
bool read_command(int fd, const std::string& command) {
  std::string got;
  while (got.size() < command.size()) {
    char bytes[256];
    if (!wait_readable(fd)) {
      return false;
    }
    const ssize_t count = recv(fd, bytes, std::min(sizeof bytes, command.size() - got.size()), 0);
    if (count <= 0) {
      return false;
    }
    got.append(bytes, static_cast<std::size_t>(count));
  }
  return got == command;
}

// Accepts connections one after another on `listener`, each served by `serve` with its number.
class AcceptingServer {
 public:
  using Serve = std::function<void(int fd, int connection)>;
  AcceptingServer(int listener, Serve serve) : listener_(listener) {
    thread_ = std::thread([this, serve] {
      for (int connection = 0; !stopping_ && wait_readable(listener_, 10s); ++connection) {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) {
          break;
        }
        ++accepted_;
        serve(fd, connection);
        ::close(fd);
      }
    });
  }
  ~AcceptingServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  int accepted() const { return accepted_; }

 private:
  int listener_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

// Answers every "eval 1" with its answer until the client closes.
void answer_all(int fd) {
  while (read_command(fd, "eval 1") && send_all(fd, "0x1\nOk")) {
  }
}

TEST(Reaching, AHostNameIsLookedUpWithResolveAndRefusedWithout) {
  ServerProcess server;
  const std::string port = std::to_string(server.port());
  expect_run(run_cmdcon({"--resolve", "-c", "eval 7", "localhost", port}), "0x7\n", 0);
  // Without it, a name other than localhost is refused as it always was, and -v says why.
  ScriptedListener nobody;
  nobody.expect_no_connection().start();
  const ProcessResult plain = run_cmdcon({"-c", "eval 7", "vm", std::to_string(nobody.port())});
  expect_run(plain, "", 1);
  EXPECT_EQ(plain.err, "Exception was caught:Could not bind to port.\n");
  const ProcessResult verbose =
      run_cmdcon({"-v", "-c", "eval 7", "vm", std::to_string(nobody.port())});
  EXPECT_EQ(verbose.err,
            "Exception was caught:Could not bind to port.\ncmdcon: cannot connect to "
            "vm port " +
                std::to_string(nobody.port()) +
                ": not a dotted IPv4 address (names and IPv6 need --resolve)\n");
}

TEST(Reaching, VerboseSaysWhyAConnectionFailedAfterTheUsualLine) {
  const UnusedPort unused;  // held, so that no other test can listen there meanwhile
  const std::string port = std::to_string(unused.port());
  const ProcessResult quiet = run_cmdcon({"-v", "-c", "eval 1", "127.0.0.1", port});
  expect_run(quiet, "", 1);
  EXPECT_EQ(quiet.err,
            "Exception was caught:Could not bind to port.\ncmdcon: cannot connect to "
            "127.0.0.1 port " +
                port + ": Connection refused\n");
  // Interactive: the usual line on standard output, the reason on standard error.
  const ProcessResult shown = run_cmdcon({"--verbose", port});
  expect_run(shown, banner + "Exception was caught:Could not bind to port.\n\n", 1);
  EXPECT_EQ(shown.err,
            "cmdcon: cannot connect to 127.0.0.1 port " + port + ": Connection refused\n");
  // Without -v standard error stays as it is.
  EXPECT_EQ(run_cmdcon({"-c", "eval 1", port}).err,
            "Exception was caught:Could not bind to port.\n");
}

// Every way of reaching a server: the options, and the host text they are given.
struct Way {
  std::vector<std::string> options;
  std::string host;   // as given to the client
  std::string shown;  // as -v names it
  std::string listen;
};

const std::vector<Way> ipv4_ways = {
    {{}, "127.0.0.1", "127.0.0.1", "127.0.0.1"},
    {{"-w", "20"}, "127.0.0.1", "127.0.0.1", "127.0.0.1"},
    {{"--resolve"}, "127.0.0.1", "127.0.0.1", "127.0.0.1"},
    {{"-4"}, "127.0.0.1", "127.0.0.1", "127.0.0.1"},
    {{"-4", "-w", "20"}, "localhost", "127.0.0.1", "127.0.0.1"},
};
const std::vector<Way> ipv6_ways = {
    {{"-6"}, "::1", "::1", "::1"},
    {{"--resolve", "-w", "20"}, "[::1]", "::1", "::1"},
};

std::vector<std::string> with_way(const Way& way, std::vector<std::string> options, int port) {
  std::vector<std::string> args = way.options;
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {way.host, std::to_string(port)});
  return args;
}

// --retry goes on while nothing listens, whichever way the server is reached.
void expect_retry_waits(const Way& way) {
  SCOPED_TRACE(testing::PrintToString(way.options) + " " + way.host);
  const int port = unused_port(way.listen);
  ProcessResult run;
  std::thread client([&] {
    run = run_cmdcon(with_way(way, {"--retry", "20", "-c", "eval 1"}, port));
  });
  std::this_thread::sleep_for(500ms);
  const int listener = listen_at(way.listen, port);
  ASSERT_GE(listener, 0) << "the port was taken meanwhile";
  {
    AcceptingServer server(listener, [](int fd, int) { answer_all(fd); });
    client.join();
  }
  expect_run(run, "0x1\n", 0);
  EXPECT_EQ(run.err, "");
}

// -v names the platform's reason, whichever way the server is reached.
void expect_refusal_named(const Way& way) {
  SCOPED_TRACE(testing::PrintToString(way.options) + " " + way.host);
  const int port = unused_port(way.listen);
  const ProcessResult run = run_cmdcon(with_way(way, {"-v", "-c", "eval 1"}, port));
  expect_run(run, "", 1);
  EXPECT_EQ(run.err, "Exception was caught:Could not bind to port.\ncmdcon: cannot connect to " +
                         way.shown + " port " + std::to_string(port) + ": Connection refused\n");
}

TEST(Reaching, RetryWaitsForAServerThatStartsListeningLater) {
  for (const Way& way : ipv4_ways) {
    expect_retry_waits(way);
  }
}

TEST(Reaching, VerboseNamesTheReasonWhicheverWayTheServerIsReached) {
  for (const Way& way : ipv4_ways) {
    expect_refusal_named(way);
  }
}

TEST(PosixReaching, RetryAndVerboseOverIpv6) {
  for (const Way& way : ipv6_ways) {
    expect_retry_waits(way);
    expect_refusal_named(way);
  }
}

TEST(Reaching, RetryGivesUpWhenItsTimeIsUp) {
  const UnusedPort unused;  // held, so that no other test can listen there meanwhile
  const std::string port = std::to_string(unused.port());
  const auto began = std::chrono::steady_clock::now();
  const ProcessResult run = run_cmdcon({"--retry", "1", "-v", "-c", "eval 1", port});
  EXPECT_GE(std::chrono::steady_clock::now() - began, 1s);
  expect_run(run, "", 1);
  EXPECT_EQ(run.err,
            "Exception was caught:Could not bind to port.\ncmdcon: cannot connect to "
            "127.0.0.1 port " +
                port + ": Connection refused\n");
}

TEST(Reaching, ReconnectGoesOnAfterARoundWhoseConnectionWasLost) {
  const int listener = listen_on("127.0.0.1", 4);
  const std::string port = std::to_string(local_port(listener));
  ProcessResult run;
  {
    // The first connection answers round 1 and drops at round 2; the next answers the rest.
    AcceptingServer server(listener, [](int fd, int connection) {
      if (connection == 0) {
        read_command(fd, "eval 1") && send_all(fd, "0x1\nOk") && read_command(fd, "eval 1");
        return;
      }
      answer_all(fd);
    });
    run = run_cmdcon(
        {"--reconnect", "--repeat", "3", "--interval", "0.1", "-c", "eval 1", "127.0.0.1", port});
    EXPECT_EQ(server.accepted(), 2);
  }
  expect_run(run, "0x1\n0x1\n", 0);
  EXPECT_EQ(run.err, "Exception - Could not read from socket.\n");
}

TEST(Reaching, ReconnectReportsARoundThatCannotConnectAndEndsWithTheLastRound) {
  const UnusedPort unused;  // held, so that no other test can listen there meanwhile
  const std::string port = std::to_string(unused.port());
  const ProcessResult run = run_cmdcon(
      {"--reconnect", "--repeat", "2", "--interval", "0.1", "-c", "eval 1", "127.0.0.1", port});
  expect_run(run, "", 1);
  EXPECT_EQ(run.err,
            "Exception was caught:Could not bind to port.\n"
            "Exception was caught:Could not bind to port.\n");
}

// Without -w, --retry S bounds each attempt too: a connect that hangs ends with the retries, as a
// time-out. With -w an attempt that runs out of time is not retried, for a server that does not
// answer is no server that has yet to start: the run ends after one attempt, long before the
// retries would. Both in a single run and among many targets.
TEST(PosixReaching, ARetryEndsAConnectThatHangsAndATimeOutIsNotRetried) {
  const FullListener listener;
  const std::string port = std::to_string(listener.port());
  TempDir dir;
  dir.write("hosts", "127.0.0.1:" + port + "\n");
  for (const std::vector<std::string>& limits :
       {std::vector<std::string>{"--retry", "1"}, {"-w", "1", "--retry", "300"}}) {
    SCOPED_TRACE(testing::PrintToString(limits));
    std::vector<std::string> single = limits;
    single.insert(single.end(), {"-c", "eval 1", "127.0.0.1", port});
    const ProcessResult one = run_cmdcon(single);
    expect_run(one, "", 3);
    EXPECT_EQ(one.err, "Exception was caught:Could not connect within 1 s.\n");
    std::vector<std::string> fleet = limits;
    fleet.insert(fleet.end(), {"--hosts", dir.file("hosts"), "-v", "-c", "eval 1"});
    const ProcessResult many = run_cmdcon(fleet);
    expect_run(many,
               "127.0.0.1:" + port + ": ! Exception was caught:Could not connect within 1 s.\n" +
                   "127.0.0.1:" + port + ": ! cmdcon: cannot connect to 127.0.0.1 port " + port +
                   ": no connection in the time allowed\n",
               4);
  }
}

// An IPv6 listener, and the names that /etc/hosts gives a loopback address: no test asks for a
// name or a family that the file lacks, which would go to a DNS server.
TEST(PosixReaching, AnIpv6AddressIsReachedWithResolveOrMinusSix) {
  for (const std::vector<std::string>& host :
       {std::vector<std::string>{"--resolve", "::1"}, {"--resolve", "[::1]"}, {"-6", "::1"}}) {
    ScriptedListener server("::1");
    server.expect("eval 1").send("0x1\nOk").take_the_rest().start();
    std::vector<std::string> args = host;
    args.insert(args.end(), {"-c", "eval 1", std::to_string(server.port())});
    expect_run(run_cmdcon(args), "0x1\n", 0);
    server.finish();
  }
  ScriptedListener nobody("::1");
  nobody.expect_no_connection().start();
  // Kept to IPv4, or without --resolve, it is refused and nothing is connected.
  for (const std::vector<std::string>& refused :
       {std::vector<std::string>{"-4", "-c", "eval 1"}, {"-c", "eval 1"}}) {
    std::vector<std::string> args = refused;
    args.insert(args.end(), {"::1", std::to_string(nobody.port())});
    const ProcessResult run = run_cmdcon(args);
    expect_run(run, "", 1);
    EXPECT_EQ(run.err, "Exception was caught:Could not bind to port.\n");
  }
}

// Each name with the loopback address the file gives it: Debian's installer writes
// "127.0.1.1 HOSTNAME" beside localhost's 127.0.0.1.
std::vector<std::pair<std::string, std::string>> loopback_names_in_hosts_file() {
  std::vector<std::pair<std::string, std::string>> names;
  std::ifstream hosts("/etc/hosts");
  for (std::string line; std::getline(hosts, line);) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address, name;
    fields >> address;
    in_addr read{};
    if (inet_pton(AF_INET, address.c_str(), &read) != 1 || (ntohl(read.s_addr) >> 24) != 127) {
      continue;
    }
    while (fields >> name) {
      names.emplace_back(name, address);
    }
  }
  return names;
}

TEST(PosixReaching, NamesThatTheHostsFileGivesALoopbackAddressAreReached) {
  const auto names = loopback_names_in_hosts_file();
  if (names.empty()) {
    GTEST_SKIP() << "/etc/hosts names no IPv4 loopback address";
  }
  for (const auto& [name, address] : names) {
    SCOPED_TRACE(name + " " + address);
    ScriptedListener server(address);
    server.expect("eval 2").send("0x2\nOk").start();
    expect_run(run_cmdcon({"-4", "-c", "eval 2", name, std::to_string(server.port())}), "0x2\n", 0);
    server.finish();
  }
}

}  // namespace
