// Nothing received is held back or lost: what arrived is written out before the client waits,
// survives a stop signal, and a console that cannot be written is a failure.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <string>
#include <thread>

#include "tests/support/client_under_test.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_compare.h"

namespace {

std::string port_of(const ScriptedListener& server) {
  return std::to_string(server.port());
}

// Waits until the file `name` of `dir` holds `text`; false after the time-out.
bool wait_for_file(const TempDir& dir, const std::string& name, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (dir.has(name) && dir.read(name) == text) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// A reader of the client's pipe, and a redirect file, see each part of a slow answer while the
// client waits for the rest.
TEST(Output, ASlowAnswerIsSeenAsItArrives) {
  TempDir dir;
  ScriptedListener server;
  server.expect("md").send("first\n").hold().send("second\n").hold().send("Ok");
  server.expect("md").send("one\n").hold().send("two\nOk");
  server.start();
  ProcessOptions options;
  options.input = "md\nmd > F\nquit\n";
  options.directory = dir.path();
  RunningProcess client(client_command({port_of(server)}), options);
  ASSERT_TRUE(server.wait_until_holding());
  EXPECT_TRUE(
      client.wait_for_output(to_text_mode(banner.substr(banner.size() - 10) + "Ok> first\n")));
  server.release();
  ASSERT_TRUE(server.wait_until_holding());
  EXPECT_TRUE(client.wait_for_output(to_text_mode("first\nsecond\n")));
  server.release();
  ASSERT_TRUE(server.wait_until_holding());
  EXPECT_TRUE(wait_for_file(dir, "F", "one\n"));
  server.release();
  ProcessResult r = client.finish();
  r.out = from_text_mode(r.out);
  server.finish();
  expect_run(r, banner + "Ok> first\nsecond\nOk> Ok> \n", 0);
  EXPECT_EQ(dir.read("F"), "one\ntwo\n");
}

TEST(Output, AFullConsoleEndsTheRunAndNothingMoreIsSent) {
  ScriptedListener server;
  server.start();
  ProcessOptions options;
  options.input = "md\nmd\n";
  options.stdout_file = "/dev/full";
  const ProcessResult r = run_cmdcon({port_of(server)}, options);
  server.finish();
  EXPECT_EQ(r.err, "cmdcon: cannot write to standard output: No space left on device\n");
  EXPECT_EQ(r.status, 1);
}

// With SIGPIPE ignored, a reader that goes away is a console that fails, and ends the run at
// once, in the middle of an answer whose end never comes; at its default the client is killed
// by it, as cat is (PosixFaults).
TEST(PosixOutput, APipeClosedByItsReaderWithSigpipeIgnoredEndsTheRun) {
  ScriptedListener server;
  server.expect("md").send(std::string(1'000'000, 'x')).hold();
  server.start();
  ProcessOptions options;
  options.input = "md\nmd\n";
  options.stdout_limit = 10;
  options.sigpipe_ignored = true;
  const ProcessResult r = run_cmdcon({port_of(server)}, options);
  server.finish();
  EXPECT_EQ(r.out.compare(0, 10, banner, 0, 10), 0) << r.out.substr(0, 100);
  EXPECT_EQ(r.err, "cmdcon: cannot write to standard output: Broken pipe\n");
  EXPECT_EQ(r.status, 1);
}

TEST(PosixOutput, AClosedConsoleIsAFailureBeforeAnythingIsConnected) {
  ScriptedListener server;
  server.expect_no_connection().start();
  ProcessOptions options;
  options.input = "md\n";
  options.closed = {false, true, false};
  const ProcessResult r = run_cmdcon({port_of(server)}, options);
  server.finish();
  EXPECT_EQ(r.err, "cmdcon: cannot write to standard output: Bad file descriptor\n");
  EXPECT_EQ(r.status, 1);
}

// Neither may the socket take a closed descriptor: the server's bytes would be read as
// commands, or the client's failure line sent to the server.
TEST(PosixOutput, ClosedInputAndErrorAreTakenByTheNullDevice) {
  ScriptedListener reader;
  reader.send("terminate");
  reader.start();
  ProcessOptions closed_input;
  closed_input.closed = {true, false, false};
  expect_run(run_cmdcon({port_of(reader)}, closed_input), banner + "Ok> \n", 0);
  reader.finish();

  ScriptedListener writer;
  writer.start();
  ProcessOptions closed_error;
  closed_error.input = "md\n";
  closed_error.closed = {false, false, true};
  closed_error.stdout_file = "/dev/full";
  EXPECT_EQ(run_cmdcon({port_of(writer)}, closed_error).status, 1);
  writer.finish();
}

struct Stop {
  int signal;
  bool redirected;
};

void PrintTo(const Stop& s, std::ostream* os) {
  *os << strsignal(s.signal) << (s.redirected ? " into a file" : " on the console");
}

class PosixStopSignals : public testing::TestWithParam<Stop> {};

// Once the client has taken 60,000 bytes of an answer out of its socket, a stop signal ends the
// run with that signal, and every one of the bytes is on the console or in the file: the last,
// an "O" that a file holds back while it may begin the final "Ok", included.
TEST_P(PosixStopSignals, KeepEverythingReceived) {
  const Stop& stop = GetParam();
  TempDir dir;
  const std::string received = std::string(59'999, 'r') + "O";
  ScriptedListener server;
  server.expect("md").send(received).hold();
  server.start();
  ProcessOptions options;
  options.input = stop.redirected ? "md > F\n" : "md\n";
  options.directory = dir.path();
  options.stdout_file = dir.file("console");
  RunningProcess client(client_command({port_of(server)}), options);
  ASSERT_TRUE(server.wait_until_holding());
  client.signal(stop.signal);
  const ProcessResult r = client.finish();
  server.finish();
  EXPECT_EQ(r.status, 128 + stop.signal);
  EXPECT_TRUE(same_text(dir.read("console"), banner + "Ok> " + (stop.redirected ? "" : received)));
  if (stop.redirected) {
    EXPECT_TRUE(same_text(dir.read("F"), received));
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, PosixStopSignals,
                         testing::Values(Stop{SIGINT, false}, Stop{SIGTERM, false},
                                         Stop{SIGHUP, false}, Stop{SIGINT, true},
                                         Stop{SIGTERM, true}, Stop{SIGHUP, true}));

TEST(PosixStopSignal, AtThePromptEndsTheRunAtOnce) {
  ScriptedListener server;
  server.start();
  ProcessOptions options;
  options.input_stays_open = true;
  RunningProcess client(client_command({port_of(server)}), options);
  ASSERT_TRUE(client.wait_for_output("Ok> "));
  client.signal(SIGINT);
  const ProcessResult r = client.finish();
  server.finish();
  EXPECT_EQ(r.out, banner + "Ok> ");
  EXPECT_EQ(r.status, 128 + SIGINT);
}

}  // namespace
