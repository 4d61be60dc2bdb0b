// Standard output for a run of many targets, which must never hold up the loop: what is put is
// gathered, and goes out as the stream can take it without a wait. Past a bound the loop stops
// taking more of the targets' answers and waits for room itself, where a stop signal ends the
// wait. On Windows, whose pipes cannot be waited on with the sockets, it is written whole.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "client/drive/fleet.h"
#include "client/output/console.h"
#include "net/standard_streams.h"

class HeldOutput : public Console, public OutputRoom {
 public:
  // Gathered past this much, the loop waits for room.
  static constexpr std::size_t bound = 1 << 20;

  explicit HeldOutput(std::FILE* stream);

  void put(std::string_view text) override;
  // What the stream takes now, with no wait.
  void write_out() override;
  int failure() const override { return failure_; }

  // True while more than the bound waits to go out.
  bool full() const override { return held() > bound; }
  // Waits until the stream has room, or a stop signal came: false then.
  bool wait_for_room() override;
  // Everything, waiting as long as the stream takes: at the end of the run.
  void finish();
  // Called before anything is written: what shares the screen makes way.
  void before_writing(std::function<void()> call) { before_writing_ = std::move(call); }

 private:
  std::size_t held() const { return held_.size() - start_; }
  void write_piece(std::size_t most);

  net::DirectStream stream_;
  std::string held_;
  std::size_t start_ = 0;  // of what is still to go out
  int failure_ = 0;
  std::function<void()> before_writing_;
};
