// The count of the process's open descriptors, which the many-targets run budgets by.
#include <gtest/gtest.h>
#include <unistd.h>

#include "net/platform.h"

namespace {

TEST(Descriptors, TheCountFollowsWhatIsOpenedAndClosed) {
  const std::size_t before = net::descriptors_open();
  int pipes[3][2];
  for (auto& pipe_ends : pipes) {
    ASSERT_EQ(pipe(pipe_ends), 0);
  }
  EXPECT_EQ(net::descriptors_open(), before + 6);
  for (auto& pipe_ends : pipes) {
    close(pipe_ends[0]);
    close(pipe_ends[1]);
  }
  EXPECT_EQ(net::descriptors_open(), before);
}

}  // namespace
