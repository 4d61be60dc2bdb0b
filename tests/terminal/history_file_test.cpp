#include "client/terminal/history_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

using Appended = HistoryFile::Appended;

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
    EXPECT_EQ(history.append(command), Appended::yes);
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
  EXPECT_EQ(one.append("a1"), Appended::yes);
  EXPECT_EQ(other.append("b1"), Appended::yes);
  EXPECT_EQ(one.append("a2"), Appended::yes);
  EXPECT_EQ(other.append("a2"), Appended::yes);
  EXPECT_EQ(other.append("b2"), Appended::yes);
  EXPECT_EQ(loaded(one), (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

// The file is cut back to its last lines a tenth past the limit, and replaced whole, with the
// commands of a session that wrote meanwhile kept.
TEST(HistoryFile, IsCutBackToItsLastLinesNowAndThen) {
  TempDir dir;
  const HistoryFile history(dir.file("h"), 10);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(history.append("c" + std::to_string(i)), Appended::yes);
  }
  EXPECT_EQ(loaded(history).size(), 10u);
  EXPECT_EQ(dir.read("h").substr(0, 3), "c0\n");  // 11 lines, not yet past a tenth over
  EXPECT_EQ(HistoryFile(dir.file("h"), 10).append("c11"), Appended::yes);
  EXPECT_EQ(dir.read("h"), "c2\nc3\nc4\nc5\nc6\nc7\nc8\nc9\nc10\nc11\n");
  EXPECT_EQ(history.append("c12"), Appended::yes);
  EXPECT_EQ(loaded(history).back(), "c12");
}

// A file that libedit wrote is read, and written anew one command a line.
TEST(HistoryFile, TakesOverAFileLibeditWrote) {
  TempDir dir;
  dir.write("h", "_HiStOrY_V2_\neval\\0406*7\nb\\040>\\040out\nback\\\\slash\n");
  const HistoryFile history(dir.file("h"));
  EXPECT_EQ(loaded(history), (std::vector<std::string>{"eval 6*7", "b > out", "back\\slash"}));
  EXPECT_EQ(history.append("next"), Appended::yes);
  EXPECT_EQ(dir.read("h"), "eval 6*7\nb > out\nback\\slash\nnext\n");
}

// Failures that root meets too, since the tests may run as root: a path through a regular file.
TEST(HistoryFile, ReportsAFileThatCannotBeWrittenOrRead) {
  TempDir dir;
  const HistoryFile history(dir.file("missing/h"));
  EXPECT_EQ(history.append("a"), Appended::no);
  std::vector<std::string> commands;
  EXPECT_TRUE(history.load(commands));  // nothing yet is no failure
  dir.write("regular", "x\n");
  EXPECT_EQ(HistoryFile(dir.file("regular/h")).append("a"), Appended::no);
  EXPECT_FALSE(HistoryFile(dir.file("regular/h")).load(commands));
}

// A last line that another program left without its line feed is not joined to the next.
TEST(HistoryFile, AppendsOnALineOfItsOwnAfterALastLineWithoutLineFeed) {
  TempDir dir;
  dir.write("h", "first\nabc");
  EXPECT_EQ(HistoryFile(dir.file("h")).append("def"), Appended::yes);
  EXPECT_EQ(dir.read("h"), "first\nabc\ndef\n");
}

// A file whose cut-back cannot be made (no room in its name for the temporary file's suffix)
// still takes every command; the caller learns that it was not cut back.
TEST(HistoryFile, GoesOnAppendingWhenItCannotBeCutBack) {
  TempDir dir;
  const std::string name(250, 'h');
  const HistoryFile history(dir.file(name), 10);
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(history.append("c" + std::to_string(i)), Appended::yes);
  }
  EXPECT_EQ(history.append("c11"), Appended::not_cut_back);
  EXPECT_EQ(history.append("c12"), Appended::not_cut_back);
  const std::string text = dir.read(name);
  EXPECT_EQ(text.substr(0, 3), "c0\n");
  EXPECT_EQ(text.substr(text.size() - 8), "c11\nc12\n");
}

// Cut back through a symbolic link, the file it names is replaced and the link stays.
TEST(HistoryFile, IsCutBackWhereASymbolicLinkPoints) {
  TempDir dir;
  ASSERT_EQ(symlink(dir.file("target").c_str(), dir.file("link").c_str()), 0);
  const HistoryFile history(dir.file("link"), 10);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(history.append("c" + std::to_string(i)), Appended::yes);
  }
  struct stat link {};
  ASSERT_EQ(lstat(dir.file("link").c_str(), &link), 0);
  EXPECT_TRUE(S_ISLNK(link.st_mode));
  EXPECT_EQ(dir.read("target"), "c2\nc3\nc4\nc5\nc6\nc7\nc8\nc9\nc10\nc11\n");
}

}  // namespace
