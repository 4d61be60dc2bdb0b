// Redirect files on Windows: opened so that other programs may read and write them meanwhile.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "client/output/redirect_file.h"

namespace {

// Opens `name` for reading and writing while sharing it with other readers and writers; this
// fails while another handle denies either.
bool second_handle_opens(const std::string& name) {
  const HANDLE h =
      CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    return false;
  }
  CloseHandle(h);
  return true;
}

TEST(SharedFile, AnotherProgramMayOpenTheRedirectFileMeanwhile) {
  const std::string name = "cmdcon-shared-file-test.txt";
  RedirectFile file;
  ASSERT_TRUE(file.open(name));
  EXPECT_TRUE(file.write("line\n"));
  EXPECT_TRUE(second_handle_opens(name));
  EXPECT_TRUE(file.close());

  // The check has teeth: a handle that denies sharing keeps the second one out.
  const HANDLE exclusive = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(second_handle_opens(name));
  CloseHandle(exclusive);
  std::remove(name.c_str());
}

TEST(SharedFile, IsWrittenInTextMode) {
  const std::string name = "cmdcon-text-mode-test.txt";
  RedirectFile file;
  ASSERT_TRUE(file.open(name));
  EXPECT_TRUE(file.write("a\nb\n"));
  EXPECT_TRUE(file.close());
  std::FILE* in = std::fopen(name.c_str(), "rb");
  ASSERT_NE(in, nullptr);
  char bytes[16] = {};
  const std::size_t got = std::fread(bytes, 1, sizeof bytes, in);
  std::fclose(in);
  std::remove(name.c_str());
  EXPECT_EQ(std::string(bytes, got), "a\r\nb\r\n");
}

}  // namespace
