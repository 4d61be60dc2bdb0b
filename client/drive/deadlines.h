// The deadline of each slot of a run of many targets, soonest first. A deadline moved or cleared
// leaves its old entry in the queue, passed over when it comes up, so that each change costs one
// entry and no search.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <queue>
#include <tuple>
#include <vector>

#include "net/platform.h"

class Deadlines {
 public:
  using Clock = std::chrono::steady_clock;

  // In place of the slot's deadline, if it had one.
  void set(std::size_t slot, Clock::time_point when) {
    if (slot >= current_.size()) {
      current_.resize(slot + 1, 0);
    }
    current_[slot] = ++generation_;
    queue_.emplace(when - shift_, generation_, slot);
  }

  // Every deadline set so far comes `span` later.
  void postpone(Clock::duration span) { shift_ += span; }

  void clear(std::size_t slot) {
    if (slot < current_.size()) {
      current_[slot] = 0;
    }
  }

  // How long from `now` until the soonest deadline; none when there is none.
  net::Limit until_soonest(Clock::time_point now) {
    drop_stale();
    if (queue_.empty()) {
      return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::max(std::get<0>(queue_.top()) + shift_ - now, Clock::duration::zero()));
  }

  // The slots whose deadline has come by `now`, soonest first, each cleared.
  void take_due(Clock::time_point now, std::vector<std::size_t>& due) {
    due.clear();
    for (drop_stale(); !queue_.empty() && std::get<0>(queue_.top()) + shift_ <= now; drop_stale()) {
      const std::size_t slot = std::get<2>(queue_.top());
      queue_.pop();
      current_[slot] = 0;
      due.push_back(slot);
    }
  }

 private:
  using Entry = std::tuple<Clock::time_point, std::uint64_t, std::size_t>;

  void drop_stale() {
    while (!queue_.empty() && current_[std::get<2>(queue_.top())] != std::get<1>(queue_.top())) {
      queue_.pop();
    }
  }

  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::vector<std::uint64_t> current_;  // by slot: the generation of its deadline, 0 for none
  std::uint64_t generation_ = 0;
  Clock::duration shift_{};  // how much later every deadline comes than it was set for
};
