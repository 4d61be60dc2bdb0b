// What the real client survives over real sockets and pipes: resets at any point of an answer, a
// full device, a console that goes away, and an answer that never ends.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <thread>

#include "tests/support/client_under_test.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/socket_io.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string lost = "Exception - Could not read from socket.\n\n";
// A reset is reported by the receive's own status line first, with the system's error number.
// Wine shows a reset to a Windows program as an orderly close.
const std::string status_line = client_is_emulated()
                                    ? "(status == -1  errno == [0-9]+ in Socket::recv\n)?"
                                    : "status == -1  errno == [0-9]+ in Socket::recv\n";

struct Reset {
  const char* name;
  const char* answer;  // sent before the reset; nullptr: nothing
  const char* next;    // the next command, taken before the reset; nullptr: none
  const char* input;
  std::string console;  // a regular expression for what follows the banner
  const char* file;     // what F holds; nullptr for no file
};

void PrintTo(const Reset& r, std::ostream* os) {
  *os << r.name;
}

class Resets : public testing::TestWithParam<Reset> {};

TEST_P(Resets, AreReportedWithNothingLost) {
  const Reset& c = GetParam();
  TempDir dir;
  ScriptedListener server;
  server.expect("md");
  if (c.answer != nullptr) {
    server.send(c.answer);
  }
  // A reset that came before the next command was sent would be reported by the send instead,
  // which says nothing: the next command is taken first.
  if (c.next != nullptr) {
    server.expect(c.next);
  }
  server.reset();
  server.start();
  const ProcessResult r = run_cmdcon({std::to_string(server.port())}, c.input, dir.path());
  server.finish();
  expect_run_matching(r, banner, c.console, 1);
  if (c.file == nullptr) {
    EXPECT_FALSE(dir.has("F"));
  } else {
    EXPECT_EQ(dir.read("F"), c.file);
  }
}

INSTANTIATE_TEST_SUITE_P(Connection, Resets,
                         testing::Values(Reset{"before_the_answer", nullptr, nullptr, "md\nhelp\n",
                                               "Ok> " + status_line + lost, nullptr},
                                         Reset{"after_a_chunk_into_a_file", "first\n", nullptr,
                                               "md > F\n", "Ok> " + status_line + lost, "first\n"},
                                         Reset{"inside_the_marker_into_a_file", "textO", nullptr,
                                               "md>F\n", "Ok> " + status_line + lost, "textO"},
                                         Reset{"after_the_answer", "textOk", "help", "md\nhelp\n",
                                               "Ok> textOk> " + status_line + lost, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// The status line of a reset is said wherever its failure is: on standard error beside the
// failure line, in the log, and in the answer's JSON record.
TEST(Faults, AResetsStatusLineIsInTheLogAndTheRecordToo) {
  if (client_is_emulated()) {
    GTEST_SKIP() << "Wine shows a reset to a Windows program as an orderly close";
  }
  TempDir dir;
  ScriptedListener server;
  server.expect("md").send("part").reset();
  server.start();
  const ProcessResult r = run_cmdcon(
      {"--json", "--log", "L", "-c", "md", std::to_string(server.port())}, "", dir.path());
  server.finish();
  const std::string status =
      "status == -1  errno == " + std::to_string(ECONNRESET) + " in Socket::recv";
  EXPECT_EQ(r.err, status + "\nException - Could not read from socket.\n");
  EXPECT_NE(r.out.find(",\"end\":\"closed\",\"failure\":\"Could not read from socket.\","
                       "\"socket_status\":\"" +
                       status + "\","),
            std::string::npos)
      << r.out;
  const std::string log = dir.read("L");
  EXPECT_LT(log.find("! " + status + "\n"), log.find("! Could not read from socket.\n")) << log;
  EXPECT_EQ(r.status, 1);
}

TEST(Faults, AFullDeviceIsReportedAndTheAnswerShownWhole) {
  TempDir dir;
  std::string answer;
  for (int i = 0; answer.size() < 200'000; ++i) {
    answer += "line " + std::to_string(i) + "\n";
  }
  ScriptedListener server;
  server.expect("md").send(answer + "Ok").expect("md").send("next\nOk");
  server.start();
  const ProcessResult r =
      run_cmdcon({std::to_string(server.port())}, "md > /dev/full\nmd\nquit\n", dir.path());
  server.finish();
  expect_run(r,
             banner + "Ok> Exception - Could not write to file \"/dev/full\"\n" + answer +
                 "Ok> next\nOk> \n",
             0);
}

// Windows has no SIGPIPE.
TEST(PosixFaults, AConsoleClosedByItsReaderKillsTheClientWithSigpipe) {
  ScriptedListener server;
  const std::string big(1'000'000, 'x');
  server.expect("md").send(big + "Ok");
  server.start();
  ProcessOptions options;
  options.input = "md\nmd\n";
  options.stdout_limit = 10;  // as `| head -c 10` does
  const ProcessResult r = run_process(client_command({std::to_string(server.port())}), options);
  server.finish();
  EXPECT_GE(r.out.size(), 10u);
  EXPECT_EQ((banner + "Ok> " + big).compare(0, r.out.size(), r.out), 0) << r.out.substr(0, 200);
  EXPECT_EQ(r.status, 128 + 13);
  EXPECT_FALSE(r.timed_out);
}

// A parent may leave many descriptors open: the connection's then has a number past 1023, which
// every wait must still take. Far past it, a wait that could not take it would write well beyond
// its own memory and crash.
TEST(PosixFaults, AConnectionPastDescriptor1023IsServed) {
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const int left_open = static_cast<int>(std::min<rlim_t>(8000, files.rlim_max - 100));
  if (left_open < 1100) {
    GTEST_SKIP() << "the limit of open files is too low: " << files.rlim_max;
  }
  for (const std::vector<std::string>& limit : {std::vector<std::string>{}, {"-t", "20"}}) {
    ScriptedListener server;
    server.expect("eval 5").send("0x").send("5\nOk");
    server.start();
    ProcessOptions options;
    options.input = "eval 5\n";
    options.descriptors_left_open = left_open;
    std::vector<std::string> args = limit;
    args.insert(args.end(), {"-q", std::to_string(server.port())});
    expect_run(run_cmdcon(args, options), "0x5\n", 0);
    server.finish();
  }
}

// The client waits by design for an answer that never ends; what it holds while it waits
// must not grow with what has arrived. (Under an emulator its own memory would be measured.)
TEST(PosixFaults, AnEndlessAnswerIsRelayedInConstantMemory) {
  long peak[2] = {0, 0};
  const std::size_t sizes[2] = {1'000'000, 100'000'000};
  for (int i = 0; i < 2; ++i) {
    ScriptedListener server;
    const std::string endless(sizes[i], 'z');
    server.expect("md").send(endless).close();
    server.start();
    const ProcessResult r = run_cmdcon({std::to_string(server.port())}, "md\n");
    server.finish();
    expect_run(r, banner + "Ok> " + endless + lost, 1);
    peak[i] = r.peak_rss_kib;
  }
  EXPECT_GT(peak[0], 0);
  EXPECT_LT(peak[1], peak[0] + 4096) << "peak KiB: " << peak[0] << " then " << peak[1];
}

// A server that takes no command and sends `pattern` again and again, as fast as the client takes
// it, until the client goes.
class FloodingServer {
 public:
  explicit FloodingServer(std::string pattern) : listener_(listen_on("127.0.0.1", 1)) {
    std::string block;
    while (block.size() < 65536) {
      block += pattern;
    }
    thread_ = std::thread([this, block] {
      if (!wait_readable(listener_)) {
        return;
      }
      const int client = ::accept(listener_, nullptr, nullptr);
      while (client >= 0 && send_all(client, block)) {
        sent_ += block.size();
      }
      ::close(client);
    });
  }
  ~FloodingServer() {
    thread_.join();
    ::close(listener_);
  }
  FloodingServer(const FloodingServer&) = delete;
  FloodingServer& operator=(const FloodingServer&) = delete;

  std::string port() const { return std::to_string(local_port(listener_)); }
  std::size_t sent() const { return sent_; }

 private:
  int listener_;
  std::atomic<std::size_t> sent_{0};
  std::thread thread_;
};

// An answer that keeps the socket full and never ends: -t ends it all the same, and a pager that
// never runs out of pages ends at the bound of its replies, each with its own line.
TEST(Faults, AFloodThatNeverEndsIsHeldToItsBounds) {
  struct Flood {
    std::string pattern;
    std::vector<std::string> options;
    std::string failure;
    int status;
  };
  for (const Flood& flood :
       {Flood{"abc\r\n",
              {"-t", "1", "--end-line", "^END$"},
              "Exception - The answer did not end within 1 s.\n",
              3},
        Flood{"\rx",
              {"--answer", "^x$=y\\c"},
              "Exception - The server asked for a reply more than 10000 times in one answer.\n",
              1},
        Flood{"\r--More--",
              {"-t", "60", "--answer", "^ ?--More-- ?$= \\c"},
              "Exception - The server asked for a reply more than 10000 times in one answer.\n",
              1}}) {
    SCOPED_TRACE(flood.pattern);
    FloodingServer server(flood.pattern);
    std::vector<std::string> args = flood.options;
    args.insert(args.end(), {"-q", "-c", "show", "127.0.0.1", server.port()});
    ProcessOptions options;
    options.stdout_file = "/dev/null";
    const ProcessResult r = run_cmdcon(args, options);
    EXPECT_EQ(r.err, flood.failure);
    EXPECT_EQ(r.status, flood.status);
  }
  // A target of many, the same: its limit ends it, and the run with it. Zero bytes are no text
  // of an answer framed exactly, so the flood fills no output meanwhile.
  FloodingServer server(std::string(64, '\0'));
  TempDir dir;
  dir.write("hosts", "127.0.0.1:" + server.port() + "\n");
  const ProcessResult r =
      run_cmdcon({"--hosts", dir.file("hosts"), "-t", "1", "--end-line", "^END$", "-c", "show"});
  EXPECT_EQ(r.status, 4);
  EXPECT_NE(r.out.find("127.0.0.1:" + server.port() +
                       ": ! Exception - The answer did not end within 1 s.\n"),
            std::string::npos);
  EXPECT_EQ(r.err, "cmdcon: 1 target: 0 ok, 0 error answers, 1 timed out, 0 failed\n");
}

// A stop signal ends the run by the signal while the server keeps the socket full: with no wait
// for the signal to end, it once went unheard.
TEST(PosixFaults, AStopSignalEndsAFloodThatNeverEnds) {
  for (const char* framing : {"--end-line", "--prompt"}) {
    SCOPED_TRACE(framing);
    FloodingServer server("abc\r\n");
    ProcessOptions options;
    options.stdout_file = "/dev/null";
    RunningProcess client(client_command({framing, "^END$", "-c", "show", server.port()}), options);
    for (int i = 0; i < 10'000 && server.sent() < 1'000'000; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    client.signal(SIGTERM);
    const ProcessResult r = client.finish();
    EXPECT_EQ(r.status, 128 + SIGTERM);
    EXPECT_FALSE(r.timed_out);
  }
}

}  // namespace
