// The deadlines of a run of many targets, on a clock of the test's own.
#include "client/drive/deadlines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using std::chrono::milliseconds;

// A deadline moved or cleared is never due at its old time, a slot's deadline comes once, and
// the wait until the soonest passes over the ones given up.
TEST(Deadlines, OnlyEachSlotsLatestDeadlineComes) {
  Deadlines deadlines;
  const Deadlines::Clock::time_point start{};
  EXPECT_EQ(deadlines.until_soonest(start), std::nullopt);
  deadlines.set(0, start + milliseconds(10));
  deadlines.set(1, start + milliseconds(20));
  deadlines.set(2, start + milliseconds(5));
  deadlines.set(0, start + milliseconds(30));  // moved later
  deadlines.clear(2);
  EXPECT_EQ(deadlines.until_soonest(start), milliseconds(20));
  std::vector<std::size_t> due;
  deadlines.take_due(start + milliseconds(25), due);
  EXPECT_EQ(due, std::vector<std::size_t>{1});
  deadlines.take_due(start + milliseconds(25), due);
  EXPECT_TRUE(due.empty());
  EXPECT_EQ(deadlines.until_soonest(start + milliseconds(40)), milliseconds(0));
  deadlines.set(1, start + milliseconds(30));
  deadlines.take_due(start + milliseconds(30), due);
  EXPECT_EQ(due, (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(deadlines.until_soonest(start), std::nullopt);
}

// While the loop waits for its own output, every deadline waits with it: those set before come
// that much later, and one set after comes when it was set for.
TEST(Deadlines, APostponementMovesEveryDeadlineSetBefore) {
  Deadlines deadlines;
  const Deadlines::Clock::time_point start{};
  deadlines.set(0, start + milliseconds(10));
  deadlines.postpone(milliseconds(100));
  deadlines.set(1, start + milliseconds(50));
  EXPECT_EQ(deadlines.until_soonest(start), milliseconds(50));
  std::vector<std::size_t> due;
  deadlines.take_due(start + milliseconds(60), due);
  EXPECT_EQ(due, std::vector<std::size_t>{1});
  deadlines.take_due(start + milliseconds(109), due);
  EXPECT_TRUE(due.empty());
  deadlines.take_due(start + milliseconds(110), due);
  EXPECT_EQ(due, std::vector<std::size_t>{0});
}

}  // namespace
