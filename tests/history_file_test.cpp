#include "client/history_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

std::vector<std::string> loaded(const HistoryFile& history) {
  std::vector<std::string> commands;
  EXPECT_TRUE(history.load(commands));
  return commands;
}

TEST(HistoryFile, AppendsEachCommandOnceAsItWasTyped) {
  TempDir dir;
  const HistoryFile history(dir.file("h"));
  EXPECT_EQ(loaded(history), std::vector<std::string>{});
  for (const char* command : {"a", "say é ü 漢", "say é ü 漢", "b > out", "a"}) {
    EXPECT_TRUE(history.append(command));
  }
  EXPECT_EQ(loaded(history), (std::vector<std::string>{"a", "say é ü 漢", "b > out", "a"}));
  EXPECT_EQ(dir.read("h"), "a\nsay é ü 漢\nb > out\na\n");
  struct stat file {};
  ASSERT_EQ(stat(dir.file("h").c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);
}

// Two sessions on one file lose nothing of each other's, and the last line is judged on the
// file, not on what one session remembers.
TEST(HistoryFile, TwoSessionsShareTheFile) {
  TempDir dir;
  const HistoryFile one(dir.file("h"));
  const HistoryFile other(dir.file("h"));
  EXPECT_TRUE(one.append("a1"));
  EXPECT_TRUE(other.append("b1"));
  EXPECT_TRUE(one.append("a2"));
  EXPECT_TRUE(other.append("a2"));
  EXPECT_TRUE(other.append("b2"));
  EXPECT_EQ(loaded(one), (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

// The file is cut back to its last lines a tenth past the limit, and replaced whole, with the
// commands of a session that wrote meanwhile kept.
TEST(HistoryFile, IsCutBackToItsLastLinesNowAndThen) {
  TempDir dir;
  const HistoryFile history(dir.file("h"), 10);
  for (int i = 0; i < 11; ++i) {
    EXPECT_TRUE(history.append("c" + std::to_string(i)));
  }
  EXPECT_EQ(loaded(history).size(), 10u);
  EXPECT_EQ(dir.read("h").substr(0, 3), "c0\n");  // 11 lines, not yet past a tenth over
  EXPECT_TRUE(HistoryFile(dir.file("h"), 10).append("c11"));
  EXPECT_EQ(dir.read("h"), "c2\nc3\nc4\nc5\nc6\nc7\nc8\nc9\nc10\nc11\n");
  EXPECT_TRUE(history.append("c12"));
  EXPECT_EQ(loaded(history).back(), "c12");
}

// A file that libedit wrote is read, and written anew one command a line.
TEST(HistoryFile, TakesOverAFileLibeditWrote) {
  TempDir dir;
  dir.write("h", "_HiStOrY_V2_\neval\\0406*7\nb\\040>\\040out\nback\\\\slash\n");
  const HistoryFile history(dir.file("h"));
  EXPECT_EQ(loaded(history), (std::vector<std::string>{"eval 6*7", "b > out", "back\\slash"}));
  EXPECT_TRUE(history.append("next"));
  EXPECT_EQ(dir.read("h"), "eval 6*7\nb > out\nback\\slash\nnext\n");
}

TEST(HistoryFile, ReportsAFileThatCannotBeWritten) {
  TempDir dir;
  const HistoryFile history(dir.file("missing/h"));
  EXPECT_FALSE(history.append("a"));
  std::vector<std::string> commands;
  EXPECT_TRUE(history.load(commands));  // nothing yet is no failure
  dir.write("unreadable", "x\n");
  chmod(dir.file("unreadable").c_str(), 0);
  if (geteuid() != 0) {
    EXPECT_FALSE(HistoryFile(dir.file("unreadable")).load(commands));
  }
}

}  // namespace
