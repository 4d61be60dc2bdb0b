// The standard streams on Windows.
#include "net/standard_streams.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

namespace net {

bool secure_standard_descriptors() {
  return true;
}

void make_standard_output_binary() {
  // Text mode would write each "\n" as "\r\n"; binary mode leaves the bytes as given.
  _setmode(_fileno(stdout), _O_BINARY);
}

bool is_terminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

std::size_t write_unlocked(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream);
}

DirectStream::DirectStream(std::FILE* stream) : stream_(stream), fd_(-1), pieces_(false) {}

bool DirectStream::room_now() const {
  return true;
}

bool DirectStream::wait_for_room() const {
  return true;
}

long DirectStream::write(const char* bytes, std::size_t size) const {
  // Cleared so that an earlier call's errno is not taken for this failure's; EIO stands in when
  // none is set.
  errno = 0;
  // Flushed each time, so success leaves nothing in the stream's buffer.
  if (std::fwrite(bytes, 1, size, stream_) != size || std::fflush(stream_) != 0) {
    if (errno == 0) {
      errno = EIO;
    }
    return -1;
  }
  return static_cast<long>(size);
}

}  // namespace net
