#include "client/terminal/command_list_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The lines read, at most `most`, each followed by ";", with every pause between them shown,
// and "~" before each read whose line the reader said was not at hand.
std::string read_all(CommandListReader& reader, std::string& seen, int most) {
  std::string line;
  while (most-- > 0) {
    if (!reader.line_at_hand()) {
      seen += "~";
    }
    if (!reader.read_line(line)) {
      break;
    }
    seen += line + ";";
  }
  return seen;
}

// Only a pause keeps the next line from being at hand.
TEST(CommandListReader, GivesTheCommandsRoundAfterRoundWithAPauseBetween) {
  std::string seen;
  const auto pause = [&](std::chrono::microseconds time) {
    seen += "(" + std::to_string(time.count()) + ")";
  };
  CommandListReader once({"a", "b"});
  EXPECT_EQ(read_all(once, seen, 10), "a;b;");

  seen.clear();
  CommandListReader three({"a", "b"}, 3, std::chrono::microseconds(200'000), pause);
  EXPECT_EQ(read_all(three, seen, 10), "a;b;~(200000)a;b;~(200000)a;b;");

  seen.clear();
  CommandListReader endless({"x"}, 0, std::chrono::microseconds(1), pause);
  EXPECT_EQ(read_all(endless, seen, 3), "x;~(1)x;~(1)x;");

  seen.clear();
  CommandListReader none({}, 0, std::chrono::microseconds(1), pause);
  EXPECT_EQ(read_all(none, seen, 5), "");
}

}  // namespace
