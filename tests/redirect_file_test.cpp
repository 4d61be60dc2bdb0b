/*
 * Writes through RedirectFile to real files in a temporary directory, and to /dev/full, where
 * Linux lets the open succeed but fails writes for lack of space. Output is gathered before it
 * reaches the file, so a failure may show only in a later write or in close.
 */
#include "client/output/redirect_file.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"

namespace {

TEST(RedirectFile, ReplacesTheFileAndKeepsEveryByte) {
  TempDir dir;
  dir.write("f", "old contents that are longer");
  RedirectFile file;
  ASSERT_TRUE(file.open(dir.file("f")));
  std::string expected;
  for (int i = 0; i < 1000; ++i) {  // well past the gathering buffer
    const std::string piece(499, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(file.write(piece));
    expected += piece;
  }
  ASSERT_TRUE(file.close());
  EXPECT_EQ(dir.read("f"), expected);
}

TEST(RedirectFile, OpenedAndClosedEmptyLeavesAnEmptyFile) {
  TempDir dir;
  dir.write("f", "old");
  RedirectFile file;
  ASSERT_TRUE(file.open(dir.file("f")));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(dir.read("f"), "");
}

TEST(RedirectFile, CannotOpenInAMissingDirectoryOrAnEmptyName) {
  TempDir dir;
  RedirectFile file;
  EXPECT_FALSE(file.open(dir.file("no-such-directory/x")));
  EXPECT_FALSE(file.open(""));
  // With nothing open, close has nothing to lose and reports success.
  EXPECT_TRUE(file.close());
}

TEST(RedirectFile, HandsBackEveryByteAFullDeviceRefused) {
  RedirectFile file;
  ASSERT_TRUE(file.open("/dev/full"));
  std::string sent;
  std::string refused;
  bool failed = false;
  for (int i = 0; i < 300 && !failed; ++i) {
    const std::string piece = std::to_string(i) + std::string(490, '.') + "\n";
    // Added before the write, since the piece whose write reports the failure must be handed back
    // too.
    sent += piece;
    failed = !file.write(piece);
  }
  // If the gathering buffer took all the pieces, close is the first to meet the full device.
  if (!failed) {
    EXPECT_FALSE(file.close());
  }
  EXPECT_EQ(file.take_unwritten(), sent);
  EXPECT_EQ(file.take_unwritten(), "");
}

TEST(RedirectFile, AFreshOpenForgetsAnEarlierFailure) {
  RedirectFile file;
  ASSERT_TRUE(file.open("/dev/full"));
  // One byte is only gathered, so this succeeds and the failure surfaces in close.
  EXPECT_TRUE(file.write("x"));
  EXPECT_FALSE(file.close());
  TempDir dir;
  ASSERT_TRUE(file.open(dir.file("f")));
  EXPECT_EQ(file.take_unwritten(), "");
  EXPECT_TRUE(file.write("fine"));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(dir.read("f"), "fine");
}

}  // namespace
