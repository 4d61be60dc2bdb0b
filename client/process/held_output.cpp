// Standard output that never holds up a run of many targets.
#include "client/process/held_output.h"

#include <algorithm>
#include <cerrno>

#include "net/platform.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A pipe's writer may put this much without a wait whenever the pipe has room at all.
constexpr std::size_t piece = 4096;

}  // namespace

#ifdef _WIN32

HeldOutput::HeldOutput(std::FILE* stream) : stream_(stream), fd_(-1), pieces_(false) {}

void HeldOutput::put(std::string_view text) {
  if (failure_ == 0 && !text.empty() &&
      std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    failure_ = errno != 0 ? errno : EIO;
  }
}

void HeldOutput::write_out() {
  if (failure_ == 0 && std::fflush(stream_) != 0) {
    failure_ = errno != 0 ? errno : EIO;
  }
}

bool HeldOutput::wait_for_room() {
  return true;
}

void HeldOutput::finish() {
  write_out();
}

void HeldOutput::write_piece(std::size_t) {}

#else

// A regular file, or a device such as /dev/null, takes what it is given at once.
HeldOutput::HeldOutput(std::FILE* stream) : stream_(stream), fd_(fileno(stream)) {
  std::fflush(stream_);  // what the C library holds for the stream goes out before the rest
  struct stat status {};
  pieces_ = fstat(fd_, &status) != 0 || S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode) ||
            isatty(fd_) != 0;
}

void HeldOutput::put(std::string_view text) {
  if (failure_ == 0) {
    held_.append(text);
  }
}

void HeldOutput::write_out() {
  while (failure_ == 0 && held() > 0) {
    if (pieces_) {
      pollfd room{fd_, POLLOUT, 0};
      if (poll(&room, 1, 0) <= 0) {
        break;
      }
    }
    write_piece(pieces_ ? piece : held());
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
  const std::size_t size = std::min(most, held());
  ssize_t written;
  while ((written = ::write(fd_, held_.data() + start_, size)) < 0 && errno == EINTR) {
  }
  if (written < 0) {
    failure_ = errno;
    held_.clear();
    start_ = 0;
    return;
  }
  start_ += static_cast<std::size_t>(written);
}

bool HeldOutput::wait_for_room() {
  return net::wait_for(fd_, net::Direction::write, std::nullopt) != net::Waited::interrupted;
}

void HeldOutput::finish() {
  while (failure_ == 0 && held() > 0) {
    write_piece(held());
  }
  held_.clear();
  start_ = 0;
}

#endif
