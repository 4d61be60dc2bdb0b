// Lines from the command line's -c commands, in place of standard input: once, or round after
// round with a pause between rounds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "client/terminal/line_reader.h"

class CommandListReader : public LineReader {
 public:
  using Sleep = std::function<void(std::chrono::microseconds)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // `rounds` 0 means no end. `sleep` waits between rounds what is left of the pause by `now`.
  CommandListReader(
      std::vector<std::string_view> commands, std::uint64_t rounds = 1,
      std::chrono::microseconds pause = {},
      Sleep sleep = [](std::chrono::microseconds time) { std::this_thread::sleep_for(time); },
      Clock now = std::chrono::steady_clock::now)
      : commands_(std::move(commands)),
        rounds_(rounds),
        pause_(pause),
        sleep_(std::move(sleep)),
        now_(std::move(now)) {}

  bool read_line(std::string& line) override {
    if (ended_) {
      return false;
    }
    if (next_ == commands_.size()) {
      if (commands_.empty() || round_ + 1 == rounds_) {
        ++round_;
        return false;
      }
      if (const std::optional<std::chrono::microseconds> left = pause_left(); left) {
        sleep_(*left);
      }
      ++round_;
      pause_began_.reset();
      next_ = 0;
    }
    line.assign(commands_[next_++]);
    return true;
  }

  // What is left of the pause before the next round, counted from the first time it is asked
  // for; nothing where no pause is due.
  std::optional<std::chrono::microseconds> pause_left() override {
    if (ended_ || next_ < commands_.size() || commands_.empty() || round_ + 1 == rounds_ ||
        pause_.count() == 0) {
      return std::nullopt;
    }
    const auto now = now_();
    if (!pause_began_) {
      pause_began_ = now;
    }
    const auto passed = std::chrono::duration_cast<std::chrono::microseconds>(now - *pause_began_);
    return passed >= pause_ ? std::chrono::microseconds(0) : pause_ - passed;
  }

  // At hand but for the pause between rounds.
  bool line_at_hand() const override {
    return ended_ || next_ < commands_.size() || commands_.empty() || round_ + 1 == rounds_ ||
           pause_.count() == 0;
  }

  // Leaves the rest of this round unread: the next line read is the first of the next round,
  // with no pause before it. False when there is no next round.
  bool skip_to_next_round() {
    if (commands_.empty() || ++round_ == rounds_) {
      ended_ = true;
      return false;
    }
    next_ = 0;
    return true;
  }

 private:
  std::vector<std::string_view> commands_;
  std::uint64_t rounds_;
  std::chrono::microseconds pause_;
  Sleep sleep_;
  Clock now_;
  std::optional<std::chrono::steady_clock::time_point> pause_began_;
  std::size_t next_ = 0;
  std::uint64_t round_ = 0;
  bool ended_ = false;
};
