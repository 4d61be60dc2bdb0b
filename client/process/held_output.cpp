// Standard output that never holds up a run of many targets.
#include "client/process/held_output.h"

#include <algorithm>
#include <cerrno>

namespace {

// A pipe's writer may put this much without a wait whenever the pipe has room at all.
constexpr std::size_t piece = 4096;

}  // namespace

HeldOutput::HeldOutput(std::FILE* stream) : stream_(stream) {}

void HeldOutput::put(std::string_view text) {
  if (failure_ == 0) {
    held_.append(text);
  }
}

void HeldOutput::write_out() {
  while (failure_ == 0 && held() > 0) {
    if (stream_.in_pieces() && !stream_.room_now()) {
      break;
    }
    write_piece(stream_.in_pieces() ? piece : held());
  }
  if (start_ == held_.size()) {
    held_.clear();
    start_ = 0;
  } else if (start_ > held_.size() / 2) {
    held_.erase(0, start_);
    start_ = 0;
  }
}

void HeldOutput::write_piece(std::size_t most) {
  if (before_writing_) {
    before_writing_();
  }
  const long written = stream_.write(held_.data() + start_, std::min(most, held()));
  if (written < 0) {
    failure_ = errno != 0 ? errno : EIO;
    held_.clear();
    start_ = 0;
    return;
  }
  start_ += static_cast<std::size_t>(written);
}

bool HeldOutput::wait_for_room() {
  return stream_.wait_for_room();
}

void HeldOutput::finish() {
  while (failure_ == 0 && held() > 0) {
    write_piece(held());
  }
  held_.clear();
  start_ = 0;
}
