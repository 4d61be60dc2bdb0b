// Standard input read by its descriptor, into a buffer of the reader's own, so that the reader
// can tell whether a whole line is already there.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "client/terminal/line_reader.h"

namespace {

// As much as a pipe holds: a script's commands come in one read.
constexpr std::size_t read_size = 64 * 1024;

}  // namespace

bool StreamLineReader::read_line(std::string& line) {
  for (;;) {
    const std::size_t end = read_.find('\n', std::max(taken_, searched_));
    if (end != std::string::npos) {
      line.assign(read_, taken_, end - taken_);
      taken_ = end + 1;
      searched_ = taken_;
      return true;
    }
    searched_ = read_.size();
    if (ended_) {
      const bool last = taken_ < read_.size();
      line.assign(read_, taken_, std::string::npos);
      taken_ = searched_;
      return last;
    }
    read_.erase(0, taken_);
    searched_ -= taken_;
    taken_ = 0;
    const std::size_t held = read_.size();
    read_.resize(held + read_size);
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, &read_[held], read_size);
    } while (got < 0 && errno == EINTR);
    read_.resize(held + static_cast<std::size_t>(got > 0 ? got : 0));
    ended_ = got <= 0;
  }
}

bool StreamLineReader::line_at_hand() const {
  return ended_ || read_.find('\n', std::max(taken_, searched_)) != std::string::npos;
}
