// The session's step over a scripted connection: what it carries out and where it pauses.
#include "client/drive/session_step.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/fake_connection.h"
#include "tests/support/fake_line_reader.h"
#include "tests/support/recorded_outputs.h"

namespace {

// A command that goes out in steps pauses for room as often as the connection has none, goes out
// whole and once, and its answer follows as usual.
TEST(SessionStep, ACommandGoesOutAsTheConnectionTakesIt) {
  FakeConnection server;
  server.room = 3;
  server.expect("eval 12345").chunk("0x1\nOk");
  FakeLineReader lines("eval 12345\n");
  RecordedOutputs out;
  SessionRules rules;
  std::string line, target, chunk;
  Session session{rules, {line, target}};
  SessionStep step(session, out, server, lines, line, chunk, true);
  ASSERT_EQ(step.start(), SessionPause::line);
  SessionPause pause = step.read_line();
  int pauses = 0;
  for (; pause == SessionPause::send && pauses < 100; ++pauses) {
    EXPECT_TRUE(step.sending());
    pause = step.go_on_sending();
  }
  EXPECT_EQ(pauses, 3);  // 3, 3, 3 and 1 bytes, with no room between them
  EXPECT_FALSE(step.sending());
  ASSERT_EQ(pause, SessionPause::wait);
  EXPECT_EQ(step.receive(), SessionPause::line);
  EXPECT_EQ(out.console, "Ok> 0x1\nOk> ");
  EXPECT_EQ(server.sent(), "eval 12345");
}

}  // namespace
