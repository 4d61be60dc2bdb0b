#include "client/redirect_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string temp_path(const char* name) {
  return testing::TempDir() + "/" + name + std::to_string(getpid());
}

TEST(RedirectFile, ReplacesTheFileAndKeepsEveryByte) {
  const std::string path = temp_path("replace");
  std::ofstream(path) << "old contents that are longer";
  RedirectFile file;
  ASSERT_TRUE(file.open(path));
  std::string expected;
  for (int i = 0; i < 1000; ++i) {  // well past the gathering buffer
    const std::string piece(499, static_cast<char>('a' + i % 26));
    ASSERT_TRUE(file.write(piece));
    expected += piece;
  }
  ASSERT_TRUE(file.close());
  EXPECT_EQ(contents(path), expected);
  unlink(path.c_str());
}

TEST(RedirectFile, OpenedAndClosedEmptyLeavesAnEmptyFile) {
  const std::string path = temp_path("empty");
  std::ofstream(path) << "old";
  RedirectFile file;
  ASSERT_TRUE(file.open(path));
  ASSERT_TRUE(file.close());
  EXPECT_EQ(contents(path), "");
  unlink(path.c_str());
}

TEST(RedirectFile, CannotOpenInAMissingDirectoryOrAnEmptyName) {
  RedirectFile file;
  EXPECT_FALSE(file.open(testing::TempDir() + "/no-such-directory/x"));
  EXPECT_FALSE(file.open(""));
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
    sent += piece;
    failed = !file.write(piece);
  }
  if (!failed) {
    EXPECT_FALSE(file.close());
  }
  EXPECT_EQ(file.take_unwritten(), sent);
  EXPECT_EQ(file.take_unwritten(), "");
}

TEST(RedirectFile, AFreshOpenForgetsAnEarlierFailure) {
  RedirectFile file;
  ASSERT_TRUE(file.open("/dev/full"));
  EXPECT_TRUE(file.write("x"));
  EXPECT_FALSE(file.close());
  const std::string path = temp_path("after-failure");
  ASSERT_TRUE(file.open(path));
  EXPECT_EQ(file.take_unwritten(), "");
  EXPECT_TRUE(file.write("fine"));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(contents(path), "fine");
  unlink(path.c_str());
}

}  // namespace
