// The console on the standard streams.
#include "client/console.h"

#include <cerrno>

#include "client/screen_line.h"

// Writes to a C stream and keeps the first failure in failure_; after it, put and write_out leave
// the stream alone.
void StandardStream::put(std::string_view text) {
  if (failure_ != 0 || text.empty()) {
    return;
  }
  if (screen_line_ != nullptr) {
    screen_line_->take(text);
  }
  // A stale errno must not pass for this write's failure.
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream_) != text.size()) {
    failure_ = errno != 0 ? errno : EIO;
  }
}

void StandardStream::write_out() {
  errno = 0;
  if (failure_ == 0 && std::fflush(stream_) != 0) {
    failure_ = errno != 0 ? errno : EIO;
  }
}
