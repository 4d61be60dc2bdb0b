// The console on the standard streams.
#include "client/output/console.h"

#include <cerrno>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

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

// The console is written by one thread only: where the C library offers it, each chunk is copied
// into the stream's buffer without taking the stream's lock.
std::size_t write_to(std::FILE* stream, std::string_view text) {
#ifdef __GLIBC__
  return fwrite_unlocked(text.data(), 1, text.size(), stream);
#else
  return std::fwrite(text.data(), 1, text.size(), stream);
#endif
}

}  // namespace

bool is_terminal(std::FILE* stream) {
#ifdef _WIN32
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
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
  if (write_to(stream_, text) != text.size()) {
    failure_ = errno != 0 ? errno : EIO;
  }
}

void StandardStream::write_out() {
  errno = 0;
  if (failure_ == 0 && std::fflush(stream_) != 0) {
    failure_ = errno != 0 ? errno : EIO;
  }
}
