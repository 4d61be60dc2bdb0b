// Framing commands, without any networking: lines and arrival, split at every byte.
#include "server/framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Clock = CommandFramer::Clock;
using namespace std::chrono_literals;

constexpr std::size_t segment = 100;
constexpr auto settle = 50ms;

// The commands given so far, too long ones as "<too long>".
std::vector<std::string> drain(CommandFramer& framer, Clock::time_point now) {
  std::vector<std::string> commands;
  while (const auto command = framer.next(now)) {
    commands.push_back(command->too_long ? "<too long>" : command->text);
  }
  return commands;
}

TEST(Framing, LinesAreCommandsInOrderWithOrWithoutACarriageReturn) {
  CommandFramer framer(segment, settle);
  const Clock::time_point now = Clock::now();
  framer.receive("eval 1\neval 2\r\n\neval", now);
  EXPECT_EQ(drain(framer, now), (std::vector<std::string>{"eval 1", "eval 2", ""}));
  EXPECT_TRUE(framer.by_lines());
  EXPECT_TRUE(framer.holds_part());
  framer.receive(" 3\n", now);
  EXPECT_EQ(drain(framer, now), std::vector<std::string>{"eval 3"});
  EXPECT_FALSE(framer.holds_part());
  // Once by lines, a pause makes no command of a part of a line.
  framer.receive("eval 4", now);
  EXPECT_EQ(drain(framer, now + 1h), std::vector<std::string>{});
  framer.end_of_input();
  EXPECT_EQ(drain(framer, now), std::vector<std::string>{"eval 4"});
}

// Once a connection has sent a line feed; before it, what arrives at once is a command.
TEST(Framing, ALineCutAtAnyByteIsOneCommand) {
  const std::string lines = "mw 0 0x1 2\r\nterminate\n";
  for (std::size_t cut = 1; cut < lines.size(); ++cut) {
    CommandFramer framer(segment, settle);
    const Clock::time_point now = Clock::now();
    framer.receive("radix 16\n", now);
    EXPECT_EQ(drain(framer, now), std::vector<std::string>{"radix 16"});
    framer.receive(lines.substr(0, cut), now);
    std::vector<std::string> commands = drain(framer, now + 1s);
    framer.receive(lines.substr(cut), now + 1s);
    for (const std::string& command : drain(framer, now + 1s)) {
      commands.push_back(command);
    }
    EXPECT_EQ(commands, (std::vector<std::string>{"mw 0 0x1 2", "terminate"})) << cut;
  }
}

// A command without a line feed that is shorter than a segment arrived whole at once; a longer
// one is whole once no more has come for the settle time.
TEST(Framing, ACommandWithoutLineFeedsIsWhatArrived) {
  CommandFramer framer(segment, settle);
  const Clock::time_point now = Clock::now();
  framer.receive("md 0 16", now);
  EXPECT_EQ(drain(framer, now), std::vector<std::string>{"md 0 16"});
  EXPECT_FALSE(framer.ready_at().has_value());

  const std::string big(250, 'b');
  framer.receive(big.substr(0, 100), now);
  EXPECT_EQ(drain(framer, now + 49ms), std::vector<std::string>{});
  framer.receive(big.substr(100), now + 49ms);
  EXPECT_EQ(framer.ready_at(), now + 49ms + settle);
  EXPECT_EQ(drain(framer, now + 98ms), std::vector<std::string>{});
  EXPECT_EQ(drain(framer, now + 99ms), std::vector<std::string>{big});
  EXPECT_FALSE(framer.by_lines());
  EXPECT_FALSE(framer.holds_part());
}

// The carriage return before a line feed is no part of the command, even when the two arrive
// apart: a line of exactly the limit is taken.
TEST(Framing, ALineOfTheLimitTakesItsCarriageReturnApart) {
  const Clock::time_point now = Clock::now();
  const std::string most(CommandFramer::most_bytes, 'x');
  for (const bool apart : {false, true}) {
    CommandFramer framer(segment, settle);
    framer.receive("eval 0\n", now);
    EXPECT_EQ(drain(framer, now), std::vector<std::string>{"eval 0"});
    framer.receive(most + "\r", now);
    if (apart) {
      EXPECT_EQ(drain(framer, now), std::vector<std::string>{});
    }
    framer.receive("\n", now);
    EXPECT_EQ(drain(framer, now), std::vector<std::string>{most}) << apart;
  }
}

TEST(Framing, ACommandOverTheLimitIsReportedOnceAndDiscardedToItsEnd) {
  const Clock::time_point now = Clock::now();
  const std::string most(CommandFramer::most_bytes, 'x');
  for (const bool lines : {false, true}) {
    SCOPED_TRACE(lines ? "by lines" : "by arrival");
    const std::string end = lines ? "\n" : "";
    CommandFramer framer(segment, settle);
    framer.receive(most + end, now);
    EXPECT_EQ(drain(framer, now + 1s), std::vector<std::string>{most});
    for (int piece = 0; piece < 3; ++piece) {
      framer.receive(most.substr(0, most.size() / 2), now + 1s);
      EXPECT_EQ(drain(framer, now + 1s), std::vector<std::string>{});
    }
    framer.receive("x" + end + (lines ? "next\n" : ""), now + 1s);
    EXPECT_EQ(drain(framer, now + 2s), (lines ? std::vector<std::string>{"<too long>", "next"}
                                              : std::vector<std::string>{"<too long>"}));
    EXPECT_LE(framer.capacity(), 64u * 1024) << "the large command's storage went back";
  }
}

}  // namespace
