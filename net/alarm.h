// A wake-up at a set time for an event loop. On Linux it is a timerfd that the loop's poller
// watches: it stays set while the loop sleeps and wakes, so a busy loop does not set a timer for
// every wait (which costs a virtual machine a trap to its host each time). Elsewhere the wait's
// own time-out serves.
#pragma once

#include <chrono>
#include <optional>

namespace net {

class Alarm {
 public:
  using Clock = std::chrono::steady_clock;

  Alarm();
  ~Alarm();

  Alarm(const Alarm&) = delete;
  Alarm& operator=(const Alarm&) = delete;

  // The descriptor to watch for the alarm, -1 where there is none.
  int fd() const { return fd_; }

  // Rings at `when`, or never. Changes the system's timer only when the time changes.
  void set(std::optional<Clock::time_point> when);

  // How long the loop's wait may last, in milliseconds: -1 (no limit) with a descriptor, else
  // until the alarm's time.
  int wait_ms() const;

  // Takes the ring, once the descriptor was readable.
  void silence() const;

 private:
  int fd_ = -1;
  std::optional<Clock::time_point> when_;
};

}  // namespace net
