// The alarm on POSIX: a timerfd on Linux, the wait's own time-out elsewhere.
#include "net/alarm.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>

#ifdef __linux__
#include <sys/timerfd.h>
#endif

namespace net {

Alarm::Alarm() {
#ifdef __linux__
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
#endif
}

Alarm::~Alarm() {
  if (fd_ >= 0) {
    close(fd_);
  }
}

void Alarm::set(std::optional<Clock::time_point> when) {
  if (when == when_) {
    return;
  }
  when_ = when;
#ifdef __linux__
  if (fd_ < 0) {
    return;
  }
  // steady_clock is CLOCK_MONOTONIC on Linux. A time already past rings at once: the timer is
  // then set a nanosecond ahead, as zero would disarm it.
  itimerspec timer{};
  if (when) {
    const auto since =
        std::chrono::duration_cast<std::chrono::nanoseconds>(when->time_since_epoch()).count();
    const auto at = std::max<std::int64_t>(since, 1);
    timer.it_value.tv_sec = static_cast<time_t>(at / 1'000'000'000);
    timer.it_value.tv_nsec = static_cast<long>(at % 1'000'000'000);
  }
  timerfd_settime(fd_, TFD_TIMER_ABSTIME, &timer, nullptr);
#endif
}

int Alarm::wait_ms() const {
  if (fd_ >= 0 || !when_) {
    return -1;
  }
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*when_ - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

void Alarm::silence() const {
  std::uint64_t rings = 0;
  const ssize_t ignored = read(fd_, &rings, sizeof rings);
  (void)ignored;
}

}  // namespace net
