// How long a server has kept data coming with no pause, against the time limit of an answer. A
// limit on each wait cannot end an answer that never stops coming, since no wait ever lasts: the
// span from the first receive that found data to the last, with none between that found nothing,
// is held to the same limit.
#pragma once

#include <chrono>
#include <optional>

class FloodWatch {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FloodWatch(std::optional<std::chrono::microseconds> limit) : limit_(limit) {}

  // A receive at `now` found data, or found none.
  void found(bool data, Clock::time_point now) {
    if (!data) {
      since_.reset();
    } else if (!since_) {
      since_ = now;
    }
  }

  // The answer is no longer awaited: its data, and any flood of it, are over.
  void calm() { since_.reset(); }

  // The socket had data at the last receive: the next may find more without a wait.
  bool flooding() const { return since_.has_value(); }

  // Data has kept coming for the whole limit by `now`.
  bool past(Clock::time_point now) const { return limit_ && since_ && now - *since_ >= *limit_; }

 private:
  std::optional<std::chrono::microseconds> limit_;
  std::optional<Clock::time_point> since_;
};
