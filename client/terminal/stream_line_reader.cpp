// Standard input read by its descriptor, into a buffer of the reader's own, so that the reader
// can tell whether a whole line is already there.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "client/terminal/line_reader.h"

namespace {

// As much as the C library's stream read at a time: what cmdcon takes of a pipe beyond its last
// line, which nothing can give back, is what it always was.
constexpr std::size_t read_size = 4096;

}  // namespace

StreamLineReader::~StreamLineReader() {
  const std::size_t unread = read_.bytes.size() - read_.taken;
  if (unread > 0) {
    // Fails, harmlessly, where standard input cannot seek: a pipe, a terminal.
    static_cast<void>(::lseek(STDIN_FILENO, -static_cast<off_t>(unread), SEEK_CUR));
  }
}

bool StreamLineReader::read_line(std::string& line) {
  Read& r = read_;
  for (;;) {
    const std::size_t end = r.bytes.find('\n', std::max(r.taken, r.searched));
    if (end != std::string::npos) {
      line.assign(r.bytes, r.taken, end - r.taken);
      r.taken = end + 1;
      r.searched = r.taken;
      return true;
    }
    r.searched = r.bytes.size();
    if (r.ended) {
      const bool last = r.taken < r.bytes.size();
      line.assign(r.bytes, r.taken, std::string::npos);
      r.taken = r.searched;
      return last;
    }
    r.bytes.erase(0, r.taken);
    r.searched -= r.taken;
    r.taken = 0;
    const std::size_t held = r.bytes.size();
    r.bytes.resize(held + read_size);
    ssize_t got;
    do {
      got = ::read(STDIN_FILENO, &r.bytes[held], read_size);
    } while (got < 0 && errno == EINTR);
    r.bytes.resize(held + static_cast<std::size_t>(got > 0 ? got : 0));
    r.ended = got <= 0;
  }
}

bool StreamLineReader::line_at_hand() const {
  const Read& r = read_;
  return r.ended || r.bytes.find('\n', std::max(r.taken, r.searched)) != std::string::npos;
}
