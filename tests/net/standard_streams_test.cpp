// Closed standard descriptors, in a child of the test so that the test's own stay as they are.
#include "net/standard_streams.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

namespace {

bool is_null_device(int fd) {
  struct stat here {
  }, null_device{};
  return fstat(fd, &here) == 0 && stat("/dev/null", &null_device) == 0 && S_ISCHR(here.st_mode) &&
         here.st_rdev == null_device.st_rdev;
}

bool is_closed(int fd) {
  return fcntl(fd, F_GETFD) == -1;
}

// Runs `check` in a child with the descriptors `closed` closed; true when it held there.
template <typename Check>
bool holds_with_closed(std::initializer_list<int> closed, Check check) {
  const pid_t pid = fork();
  if (pid == 0) {
    for (const int fd : closed) {
      close(fd);
    }
    _exit(check() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(StandardDescriptors, ClosedInputAndErrorAreTakenByTheNullDevice) {
  EXPECT_TRUE(holds_with_closed({0, 2}, [] {
    return net::secure_standard_descriptors() && is_null_device(0) && is_null_device(2);
  }));
  EXPECT_TRUE(holds_with_closed({0}, [] {
    return net::secure_standard_descriptors() && is_null_device(0) && !is_null_device(2);
  }));
}

// A closed output is reported and left closed, and the null device for a closed error does not
// take its place on the way.
TEST(StandardDescriptors, AClosedOutputIsReportedAndLeftClosed) {
  EXPECT_TRUE(holds_with_closed({1, 2}, [] {
    return !net::secure_standard_descriptors() && is_closed(1) && is_null_device(2);
  }));
  EXPECT_TRUE(holds_with_closed({}, [] { return net::secure_standard_descriptors(); }));
}

}  // namespace
