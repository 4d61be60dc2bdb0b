#include "client/output/session_log.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <optional>
#include <string>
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

// The time zone of the process, set for the life of the object and then put back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    if (const char* saved = getenv("TZ")) {
      saved_ = saved;
    }
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// Each line is stamped when its first byte is written: a clock that ticks a second and a
// quarter at each call, in a zone an hour and a half ahead of UTC.
TEST(SessionLog, StampsEveryLineWithTheTimeOfItsFirstByte) {
  const TimeZone zone("XXX-1:30");
  TempDir dir;
  int tick = 0;
  const auto clock = [&] {
    return std::chrono::system_clock::from_time_t(1'798'761'600) +  // 2027-01-01 00:00 UTC
           std::chrono::milliseconds(1250 * tick++);
  };
  {
    SessionLog log(open_log_file(dir.file("log")), true, clock);
    write_a_session(log);
  }
  EXPECT_EQ(dir.read("log"),
            "2027-01-01T01:30:00.000+0130 > md 0\n"
            "2027-01-01T01:30:01.250+0130 a\n"
            "2027-01-01T01:30:02.500+0130 b\0c\n"
            "2027-01-01T01:30:03.750+0130 > help\n"
            "2027-01-01T01:30:05.000+0130 x\n"
            "2027-01-01T01:30:06.250+0130 Ok\n"
            "2027-01-01T01:30:07.500+0130 > eval\n"
            "2027-01-01T01:30:08.750+0130 done\n"
            "2027-01-01T01:30:10.000+0130 ! Could not read from socket.\n"s);
}

TEST(SessionLog, AFileThatRefusesIsReported) {
  SessionLog log(std::fopen("/dev/full", "a"), false);
  log.command(std::string(100'000, 'c'));
  EXPECT_FALSE(log.write_out());
  EXPECT_NE(log.failure_error(), 0);
  SessionLog none(nullptr, true);
  none.command("x");
  EXPECT_TRUE(none.write_out());
}

}  // namespace
