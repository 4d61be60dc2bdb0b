/*
 * Checks how a local time is written as text and how its offset from UTC is found in zones on both
 * sides of it.
 */
#include "client/output/local_time.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>

namespace {

TEST(Iso8601, HasMillisecondsAndTheOffset) {
  // The last field is the offset in minutes: -330 is five hours and thirty minutes, written -0530.
  EXPECT_EQ(iso_8601({2026, 12, 21, 9, 5, 3, 42, 60}), "2026-12-21T09:05:03.042+0100");
  EXPECT_EQ(iso_8601({2027, 1, 2, 23, 59, 59, 999, -330}), "2027-01-02T23:59:59.999-0530");
  EXPECT_EQ(iso_8601({1999, 6, 30, 0, 0, 0, 0, 0}), "1999-06-30T00:00:00.000+0000");
}

// The offset is worked out from the local fields alone, so it must agree with the time zone
// whatever it is.
TEST(LocalTime, TakesTheOffsetOfTheTimeZone) {
  const char* saved = getenv("TZ");
  const std::string before = saved == nullptr ? "" : saved;
  const auto when = std::chrono::system_clock::from_time_t(1'798'761'600);  // 2027-01-01 00:00 UTC
  const struct {
    const char* zone;
    int offset;
    int hour;
  } zones[] = {{"UTC0", 0, 0}, {"IST-5:30", 330, 5}, {"EST5", -300, 19}};
  // TZ strings count west of UTC as positive, so IST-5:30 is 330 minutes ahead and EST5 is 300
  // behind, at 19:00 the day before.
  for (const auto& z : zones) {
    setenv("TZ", z.zone, 1);
    tzset();
    const LocalTime t = local_time(when + std::chrono::milliseconds(7));
    EXPECT_EQ(t.utc_offset_minutes, z.offset) << z.zone;
    EXPECT_EQ(t.hour, z.hour) << z.zone;
    EXPECT_EQ(t.millisecond, 7);
  }
  // An unset TZ differs from an empty one, so it is unset again.
  if (saved == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", before.c_str(), 1);
  }
  tzset();
}

}  // namespace
