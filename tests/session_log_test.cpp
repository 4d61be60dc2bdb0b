/*
 * Sends one fixed session through a log and compares the resulting file byte for byte, once
 * without and once with time stamps. Both tests share the same calls, so a change to the session
 * changes both expected texts. The log must end the answers that lack a line feed, keep zero bytes
 * and append to what the file held. The last test covers a file that refuses writes and a log
 * without a file.
 */
#include "client/session_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "client/local_time.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

// Commands, answers as received (zero bytes and all), the line that ends an answer, and
// failures on lines of their own.
void write_a_session(SessionLog& log) {
  log.command("md 0");
  log.received("a\n");
  log.received(std::string("b\0c", 3));
  log.end_answer();
  log.command("help");
  log.received("x\nOk");
  log.end_answer();
  log.command("eval");
  log.received("done\n");
  log.end_answer();
  log.failure("Could not read from socket.");
}

TEST(SessionLog, IsATranscriptOfTheSession) {
  TempDir dir;
  dir.write("log", "from before\n");
  {
    SessionLog log(open_log_file(dir.file("log")), false);
    write_a_session(log);
    EXPECT_TRUE(log.write_out());
  }
  EXPECT_EQ(dir.read("log"),
            "from before\n> md 0\na\nb\0c\n> help\nx\nOk\n> eval\ndone\n"
            "! Could not read from socket.\n"s);
}

TEST(SessionLog, StampsEveryLineWithTheTimeOfItsFirstByte) {
  TempDir dir;
  // The clock moves a second at each call, so the stamps match only if it is asked once for each
  // line: nine lines, seconds 0 to 8.
  int tick = 0;
  const auto clock = [&] {
    return std::chrono::system_clock::from_time_t(1'798'761'600) + std::chrono::seconds(tick++);
  };
  {
    SessionLog log(open_log_file(dir.file("log")), true, clock);
    write_a_session(log);
  }
  // No write_out was called here, so the end of the log's scope must have left everything in the
  // file.
  std::string expected;
  int at = 0;
  for (const char* line : {"> md 0\n", "a\n", "b\0c\n", "> help\n", "x\n", "Ok\n", "> eval\n",
                           "done\n", "! Could not read from socket.\n"}) {
    const LocalTime t = local_time(std::chrono::system_clock::from_time_t(1'798'761'600) +
                                   std::chrono::seconds(at++));
    // As a plain C string this line would end at its zero byte, so it is rebuilt with its length
    // of 4.
    expected += iso_8601(t) + " " + (line[0] == 'b' ? std::string("b\0c\n", 4) : line);
  }
  EXPECT_EQ(dir.read("log"), expected);
}

TEST(SessionLog, AFileThatRefusesIsReported) {
  // On Linux /dev/full can be opened, but writes to it fail for lack of space.
  SessionLog log(std::fopen("/dev/full", "a"), false);
  log.command(std::string(100'000, 'c'));
  EXPECT_FALSE(log.write_out());
  EXPECT_NE(log.failure_error(), 0);
  // A null file makes a log that drops what it is given and reports no failure.
  SessionLog none(nullptr, true);
  none.command("x");
  EXPECT_TRUE(none.write_out());
}

}  // namespace
