// Both pollers, the system's own and poll, on pipes.
#include "server/poller.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// The parameter is a function that makes a poller, since test parameters are copied and a
// unique_ptr cannot be.
class Pollers : public testing::TestWithParam<std::function<std::unique_ptr<Poller>()>> {};

TEST_P(Pollers, TellWhatIsReadyByItsKey) {
  const std::unique_ptr<Poller> poller = GetParam()();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Only the addresses of these two serve, as keys; their values are not used.
  char reading = 0, writing = 0;
  ASSERT_TRUE(poller->add(fds[0], Poller::readable, &reading));
  // The write end of an empty pipe is ready at once, so the empty result below shows that `none`
  // keeps it from being reported.
  ASSERT_TRUE(poller->add(fds[1], Poller::none, &writing));
  std::vector<Poller::Ready> ready;
  poller->wait(0, ready);
  EXPECT_TRUE(ready.empty());

  ASSERT_EQ(write(fds[1], "x", 1), 1);
  poller->wait(1000, ready);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].key, &reading);
  EXPECT_TRUE(ready[0].input);
  EXPECT_FALSE(ready[0].output);

  // The byte is still unread, so this end stays readable and is left out of the next result only
  // because nothing is asked about it.
  poller->change(fds[0], Poller::none, &reading);
  poller->change(fds[1], Poller::writable, &writing);
  poller->wait(1000, ready);
  ASSERT_EQ(ready.size(), 1u);
  EXPECT_EQ(ready[0].key, &writing);
  EXPECT_TRUE(ready[0].output);

  poller->remove(fds[1]);
  poller->wait(0, ready);
  EXPECT_TRUE(ready.empty());
  close(fds[0]);
  close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Both, Pollers, testing::Values(make_poller, make_poll_poller),
                         [](const auto& info) {
                           return std::string(info.index == 0 ? "the_system_s" : "poll");
                         });

}  // namespace
