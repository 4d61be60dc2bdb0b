// Framing commands by line feeds, or by their arrival.
#include "server/framing.h"

#include <algorithm>

namespace {

// Storage beyond this is given back once the command that needed it is done.
constexpr std::size_t kept_capacity = 64 * 1024;

}  // namespace

CommandFramer::CommandFramer(std::size_t whole_below, std::chrono::milliseconds settle)
    : whole_below_(whole_below), settle_(settle) {}

void CommandFramer::receive(std::string_view bytes, Clock::time_point now) {
  if (bytes.empty()) {
    return;
  }
  last_arrival_ = now;
  arrived_ += bytes.size();
  if (discarding_) {
    // Only the end of the command matters now: a line feed, for a connection that sends them.
    const auto line_feed = bytes.find('\n');
    if (line_feed == std::string_view::npos) {
      return;
    }
    bytes.remove_prefix(line_feed);
    by_lines_ = true;
  }
  buffer_.append(bytes);
}

std::optional<CommandFramer::Command> CommandFramer::next(Clock::time_point now) {
  if (!by_lines_) {
    if (buffer_.find('\n', start_ + searched_) != std::string::npos) {
      by_lines_ = true;
    } else {
      searched_ = pending();
    }
  }
  return by_lines_ ? next_line() : next_arrival(now);
}

std::optional<CommandFramer::Command> CommandFramer::next_line() {
  std::size_t line_feed = buffer_.find('\n', start_ + searched_);
  if (line_feed == std::string::npos) {
    searched_ = pending();
    // A carriage return at the end may be the one before the line feed, which is no part of the
    // command.
    const bool last_is_return = pending() > 0 && buffer_.back() == '\r';
    if (pending() - (last_is_return ? 1 : 0) > most_bytes) {
      discarding_ = true;
      consume(pending());
    }
    if (!ended_ || !holds_part()) {
      return std::nullopt;
    }
    // The last line may lack its line feed.
    buffer_ += '\n';
    line_feed = buffer_.size() - 1;
  }
  if (discarding_) {
    discarding_ = false;
    consume(line_feed + 1 - start_);
    return Command{{}, true};
  }
  std::size_t end = line_feed;
  if (end > start_ && buffer_[end - 1] == '\r') {
    --end;
  }
  Command command{buffer_.substr(start_, end - start_), end - start_ > most_bytes};
  if (command.too_long) {
    command.text.clear();
  }
  consume(line_feed + 1 - start_);
  return command;
}

std::optional<CommandFramer::Command> CommandFramer::next_arrival(Clock::time_point now) {
  if (arrived_ == 0) {
    return std::nullopt;
  }
  if (pending() > most_bytes) {
    discarding_ = true;
    consume(pending());
  }
  const bool complete = arrived_ < whole_below_ || now >= last_arrival_ + settle_ || ended_;
  if (!complete) {
    return std::nullopt;
  }
  Command command{discarding_ ? std::string() : buffer_.substr(start_), discarding_};
  discarding_ = false;
  arrived_ = 0;
  consume(pending());
  return command;
}

std::optional<CommandFramer::Clock::time_point> CommandFramer::ready_at() const {
  if (by_lines_ || arrived_ < whole_below_) {
    return std::nullopt;
  }
  return last_arrival_ + settle_;
}

void CommandFramer::consume(std::size_t bytes) {
  start_ += bytes;
  searched_ = 0;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
    if (buffer_.capacity() > kept_capacity) {
      buffer_.shrink_to_fit();
    }
  } else if (start_ > kept_capacity) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
}
