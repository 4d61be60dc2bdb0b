// Where one command ends and the next begins, on one connection. No I/O here: bytes go in as
// they arrive, whole commands come out.
//
// A line feed, with or without a carriage return before it, ends a command; once a connection
// has sent one, its commands end only at line feeds. A connection that sends none (cmdcon's
// way: each command in one send, with nothing after it) has its commands framed by their
// arrival: everything that has arrived is one command, once the last of it has come. That is at
// once when it is shorter than the least that a full TCP segment of the connection carries,
// since a send that short cannot have been cut; a longer send may arrive in pieces cut anywhere
// past that, so it is complete once no more has come for the settle time.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

class CommandFramer {
 public:
  using Clock = std::chrono::steady_clock;

  // The most bytes of one command; a longer one is discarded to its end and reported.
  static constexpr std::size_t most_bytes = 1024 * 1024;

  struct Command {
    std::string text;
    bool too_long = false;  // more than most_bytes: its text is gone
  };

  // `whole_below`: a command framed by arrival with fewer bytes than this is whole at once.
  CommandFramer(std::size_t whole_below, std::chrono::milliseconds settle);

  // Takes bytes as they arrive, at `now`.
  void receive(std::string_view bytes, Clock::time_point now);

  // No more bytes will come: what has arrived of a command is the whole of it.
  void end_of_input() { ended_ = true; }

  // The next whole command at `now`, if there is one. Call it when all that is ready to be read
  // has been read.
  std::optional<Command> next(Clock::time_point now);

  // When next() will give a command though nothing more arrives: the end of the settle time of
  // a command framed by arrival. Nothing when it waits for bytes.
  std::optional<Clock::time_point> ready_at() const;

  // True when part of a command has arrived.
  bool holds_part() const { return pending() > 0 || discarding_; }

  // True once the connection has sent a line feed.
  bool by_lines() const { return by_lines_; }

  // The bytes of storage held, which a large command leaves behind until it is given back.
  std::size_t capacity() const { return buffer_.capacity(); }

 private:
  std::optional<Command> next_line();
  std::optional<Command> next_arrival(Clock::time_point now);
  std::size_t pending() const { return buffer_.size() - start_; }
  void consume(std::size_t bytes);

  std::size_t whole_below_;
  std::chrono::milliseconds settle_;
  std::string buffer_;
  std::size_t start_ = 0;     // where the unread part of buffer_ begins
  std::size_t searched_ = 0;  // bytes past start_ known to hold no line feed
  bool by_lines_ = false;
  bool discarding_ = false;  // the command is too long: its bytes are dropped as they come
  bool ended_ = false;
  std::size_t arrived_ = 0;  // bytes of the command framed by arrival, dropped ones included
  Clock::time_point last_arrival_{};
};
