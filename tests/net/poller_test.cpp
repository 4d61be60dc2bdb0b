// Both pollers of POSIX, the system's own and poll, on pipes: the one poller that the client's
// many targets and the server's connections share.
#include "net/poller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace {

using net::Poller;
using std::chrono::milliseconds;

class Pollers : public testing::TestWithParam<std::function<std::unique_ptr<Poller>()>> {};

TEST_P(Pollers, TellWhatIsReadyByItsToken) {
  const std::unique_ptr<Poller> poller = GetParam()();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(poller->watch(fds[0], Poller::readable, 7));
  ASSERT_TRUE(poller->watch(fds[1], Poller::none, 8));
  std::vector<Poller::Ready> ready;
  EXPECT_EQ(poller->wait(milliseconds(0), ready), net::Waited::timed_out);
  EXPECT_TRUE(ready.empty());

  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_EQ(poller->wait(milliseconds(1000), ready), net::Waited::ready);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].token, 7u);
  EXPECT_TRUE(ready[0].input);
  EXPECT_FALSE(ready[0].output);

  // Watched again: in place of what it was watched for.
  ASSERT_TRUE(poller->watch(fds[0], Poller::none, 7));
  ASSERT_TRUE(poller->watch(fds[1], Poller::writable, 9));
  poller->wait(milliseconds(1000), ready);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].token, 9u);
  EXPECT_TRUE(ready[0].output);

  poller->forget(fds[1]);
  poller->wait(milliseconds(0), ready);
  EXPECT_TRUE(ready.empty());
  close(fds[0]);
  close(fds[1]);
}

// A descriptor closed without being forgotten, whose number comes back for another, is watched
// afresh.
TEST_P(Pollers, WatchADescriptorNumberGivenAgain) {
  const std::unique_ptr<Poller> poller = GetParam()();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_TRUE(poller->watch(fds[0], Poller::readable, 1));
  const int number = fds[0];
  close(fds[0]);
  close(fds[1]);
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fds[0], number);
  ASSERT_TRUE(poller->watch(fds[0], Poller::readable, 2));
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  std::vector<Poller::Ready> ready;
  poller->wait(milliseconds(1000), ready);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].token, 2u);
  close(fds[0]);
  close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Both, Pollers, testing::Values(net::make_poller, net::make_poll_poller),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "the_system_s" : "poll");
                         });

}  // namespace
