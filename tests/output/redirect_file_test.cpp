#include "client/output/redirect_file.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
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

// While it lives, files of this process can grow to `size` bytes and no further: a write past
// that takes what fits and fails, as on a disk that fills up, and kills nothing.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t size) {
    getrlimit(RLIMIT_FSIZE, &before_);
    rlimit limited = before_;
    limited.rlim_cur = size;
    set_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    signal_ = std::signal(SIGXFSZ, SIG_IGN);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  rlimit before_{};
  bool set_ = false;
  void (*signal_)(int) = SIG_DFL;
};

// A file that takes part of the answer and then refuses: what it took stays in it, and only the
// rest is handed back, so that the two together hold every byte once.
TEST(RedirectFile, HandsBackOnlyWhatAFileThatFailsPartWayDidNotTake) {
  TempDir dir;
  std::string sent;
  std::string unwritten;
  {
    const FileSizeLimit limit(100000);
    ASSERT_TRUE(limit.set());
    RedirectFile file;
    ASSERT_TRUE(file.open(dir.file("f")));
    bool failed = false;
    for (int i = 0; i < 1000 && !failed; ++i) {
      const std::string piece = std::to_string(i) + std::string(490, '.') + "\n";
      sent += piece;
      failed = !file.write(piece);
    }
    EXPECT_TRUE(failed);
    unwritten = file.take_unwritten();
  }
  const std::string kept = dir.read("f");
  EXPECT_EQ(kept.size(), 100000u);
  EXPECT_EQ(kept + unwritten, sent);
}

TEST(RedirectFile, AFreshOpenForgetsAnEarlierFailure) {
  RedirectFile file;
  ASSERT_TRUE(file.open("/dev/full"));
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
