// What the client survives: connections that close or reset at any point, files that refuse
// the answer, a console that goes away, and an answer that never ends.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <regex>
#include <string>

#include "tests/support/client_run.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/temp_dir.h"

namespace {

// Used both as a piece of the regular expressions below and by its size; its dots match
// themselves, so it needs no escaping.
const std::string lost = "Exception - Could not read from socket.\n\n";
// A reset is reported by the receive's own status line first; its number is the system's.
const std::string status_line = "(status == -1  errno == [0-9]+ in Socket::recv\n)?";

struct Fault {
  const char* name;
  std::function<void(ScriptedListener&)> script;
  std::string input;
  std::string console;  // a regular expression for what follows the banner
  const char* file;     // what F holds; nullptr for no file
  int status;
};

void PrintTo(const Fault& f, std::ostream* os) {
  *os << f.name;
}

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, AreReportedWithNothingLost) {
  const Fault& f = GetParam();
  TempDir dir;
  ScriptedListener server;
  f.script(server);
  server.start();
  const ProcessResult r = run_client({std::to_string(server.port())}, f.input, dir.path());
  EXPECT_FALSE(r.timed_out);
  // Fatal on a mismatch, because substr below would throw if the output were shorter than the
  // banner.
  ASSERT_EQ(r.out.compare(0, banner.size(), banner), 0)
      << "out: " << r.out << "\nerr: " << r.err << "\nstatus " << r.status;
  const std::string after = r.out.substr(banner.size());
  // The whole remainder has to match, so extra or repeated output fails as much as missing output.
  EXPECT_TRUE(std::regex_match(after, std::regex(f.console))) << after;
  EXPECT_EQ(r.status, f.status);
  // With nullptr the file is not looked at, so such a row does not prove that F is absent.
  if (f.file != nullptr) {
    EXPECT_EQ(dir.read("F"), f.file);
  }
}

void close_before(ScriptedListener& s) {
  s.expect("md").close();
}
void reset_before(ScriptedListener& s) {
  s.expect("md").reset();
}
void close_after_chunk(ScriptedListener& s) {
  s.expect("md").send("first\n").pause().close();
}
// The pause gives the client time to read the chunk: a reset may discard bytes that have arrived
// but are still unread.
void reset_after_chunk(ScriptedListener& s) {
  s.expect("md").send("first\n").pause().reset();
}
// The text stops inside the end marker "Ok". The client cannot yet tell whether the "O" belongs to
// the answer, and must still deliver it once the connection ends.
void close_in_marker(ScriptedListener& s) {
  s.expect("md").send("textO").pause().close();
}
void reset_in_marker(ScriptedListener& s) {
  s.expect("md").send("textO").pause().reset();
}
void close_after_answer(ScriptedListener& s) {
  s.expect("md").send("textOk").close();
}
void reset_after_answer(ScriptedListener& s) {
  s.expect("md").send("textOk").pause().reset();
}

// After a complete answer, quit succeeds on a closed connection, while a further command fails and
// the input after it is not run. There the status line is optional, since the client may meet
// either a plain end or a reset. When an answer goes to F, its text lands there without the
// marker, and "Ok" still shows on the console: "textOk" leaves "text" in F.
INSTANTIATE_TEST_SUITE_P(
    Connection, Faults,
    testing::Values(
        Fault{"close_before", close_before, "md\nhelp\n", "Ok> " + lost, nullptr, 1},
        Fault{"reset_before", reset_before, "md\nhelp\n", "Ok> " + status_line + lost, nullptr, 1},
        Fault{"close_after_chunk", close_after_chunk, "md\n", "Ok> first\n" + lost, nullptr, 1},
        Fault{"reset_after_chunk_file", reset_after_chunk, "md > F\n", "Ok> " + status_line + lost,
              "first\n", 1},
        Fault{"close_in_marker", close_in_marker, "md\n", "Ok> textO" + lost, nullptr, 1},
        Fault{"close_in_marker_file", close_in_marker, "md>F\n", "Ok> " + lost, "textO", 1},
        Fault{"reset_in_marker_file", reset_in_marker, "md>F\n", "Ok> " + status_line + lost,
              "textO", 1},
        Fault{"close_after_answer_then_quit", close_after_answer, "md\nquit\n", "Ok> textOk> \n",
              nullptr, 0},
        Fault{"close_after_answer_then_more", close_after_answer, "md\nhelp\nmore\n",
              "Ok> textOk> " + status_line + lost, nullptr, 1},
        Fault{"reset_after_answer_file_then_more", reset_after_answer, "md > F\nhelp\n",
              "Ok> Ok> " + status_line + lost, "text", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Faults, AFullDeviceGetsReportedAndTheAnswerShownWhole) {
  TempDir dir;
  std::string answer;
  // Numbered lines make a lost, repeated or reordered piece visible in the comparison.
  for (int i = 0; answer.size() < 200'000; ++i) {
    answer += "line " + std::to_string(i) + "\n";
  }
  ScriptedListener server;
  server.expect("md").send(answer + "Ok").expect("md").send("next\nOk");
  server.start();
  const ProcessResult r =
      run_client({std::to_string(server.port())}, "md > /dev/full\nmd\nquit\n", dir.path());
  // The write error comes first, then the answer from its first byte, including what the file had
  // refused. The session goes on: the second md is answered and the status is 0.
  EXPECT_EQ(r.out, banner + "Ok> Exception - Could not write to file \"/dev/full\"\n" + answer +
                       "Ok> next\nOk> \n");
  EXPECT_EQ(r.status, 0);
}

TEST(Faults, AClosedConsoleEndsTheClient) {
  ScriptedListener server;
  const std::string big(1'000'000, 'x');
  // Five answers of a megabyte each are far more than a pipe holds, so the client has to write
  // after its reader has gone.
  for (int i = 0; i < 5; ++i) {
    server.expect("md").send(big + "Ok");
  }
  server.start();
  ProcessOptions options;
  options.input = "md\nmd\nmd\nmd\nmd\n";
  options.stdout_limit = 10;  // as `| head -c 10` does
  const ProcessResult r = run_process(client_command({std::to_string(server.port())}), options);
  EXPECT_FALSE(r.timed_out);
  if (!client_is_emulated()) {
    EXPECT_NE(r.status, 0);  // SIGPIPE; Windows has none, and its client simply runs out of input
  }
}

// The client waits by design for an answer that never ends; what it holds while it waits
// must not grow with what has arrived.
TEST(Faults, AnEndlessAnswerIsRelayedInConstantMemory) {
  if (client_is_emulated()) {
    GTEST_SKIP() << "an emulator's own memory would be measured";
  }
  // Runs the same exchange with 1 MB and then 100 MB, so that the client's fixed memory use
  // cancels out in the comparison.
  long peak[2] = {0, 0};
  const std::size_t sizes[2] = {1'000'000, 100'000'000};
  for (int i = 0; i < 2; ++i) {
    ScriptedListener server;
    // The bytes never contain "Ok", so only the close ends the answer, hence the lost message and
    // status 1.
    server.expect("md").send(std::string(sizes[i], 'z')).pause().close();
    server.start();
    const ProcessResult r = run_client({std::to_string(server.port())}, "md\n");
    // The 4 is the length of the first prompt, "Ok> ".
    EXPECT_EQ(r.out.size(), banner.size() + 4 + sizes[i] + lost.size());
    EXPECT_EQ(r.status, 1);
    peak[i] = r.peak_rss_kib;
  }
  // Without this, two readings of zero would pass the next check with nothing measured.
  EXPECT_GT(peak[0], 0);
  // Allows 4 MiB of noise; a client that kept the answer would grow by about 96,700 KiB.
  EXPECT_LT(peak[1], peak[0] + 4096) << "peak KiB: " << peak[0] << " then " << peak[1];
}

}  // namespace
