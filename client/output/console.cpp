// The console on the standard streams.
#include "client/output/console.h"

#include <cerrno>

#include "net/standard_streams.h"

namespace {

constexpr std::size_t gathered = 64 * 1024;

// A buffer for each standard stream, for the life of the process: the C library may write from
// it up to the process's very end. Given none, glibc would pick its own size, 4 KiB for a pipe,
// whatever size is asked for.
char* buffer_of(std::FILE* stream) {
  static char output[gathered];
  static char errors[gathered];
  return stream == stderr ? errors : output;
}

}  // namespace

bool is_terminal(std::FILE* stream) {
  return net::is_terminal(stream);
}

StandardStream::StandardStream(std::FILE* stream) : stream_(stream) {
  if (!is_terminal(stream)) {
    std::setvbuf(stream, buffer_of(stream), _IOFBF, gathered);
  }
}

void StandardStream::put(std::string_view text) {
  if (failure_ != 0 || text.empty()) {
    return;
  }
  if (watcher_ != nullptr) {
    watcher_->take(text);
  }
  errno = 0;
  // The console is written by one thread only.
  if (net::write_unlocked(stream_, text) != text.size()) {
    failure_ = errno != 0 ? errno : EIO;
  }
}

void StandardStream::write_out() {
  errno = 0;
  if (failure_ == 0 && std::fflush(stream_) != 0) {
    failure_ = errno != 0 ? errno : EIO;
  }
}
