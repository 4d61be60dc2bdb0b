// Standard input read into a buffer of the reader's own, so that the reader can tell whether a
// whole line is already there, and take what has come without a wait.
#include <algorithm>

#include "client/terminal/line_reader.h"

namespace {

// As much as the C library's stream read at a time: what cmdcon takes of a pipe beyond its last
// line, which nothing can give back, is what it always was.
constexpr std::size_t read_size = 4096;

}  // namespace

StreamLineReader::~StreamLineReader() {
  input_.give_back(read_.bytes.size() - read_.taken);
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
    read_more(true);
  }
}

bool StreamLineReader::line_at_hand() const {
  const Read& r = read_;
  return r.ended || r.bytes.find('\n', std::max(r.taken, r.searched)) != std::string::npos;
}

// What was searched holds no line feed, and is not searched again: a long line costs its length.
void StreamLineReader::take_input() {
  while (!line_at_hand()) {
    read_.searched = read_.bytes.size();
    if (!read_more(false)) {
      return;
    }
  }
}

// Reads once more into the buffer, what has come or, with `wait`, what comes; false when nothing
// had come.
bool StreamLineReader::read_more(bool wait) {
  Read& r = read_;
  r.bytes.erase(0, r.taken);
  r.searched -= std::min(r.searched, r.taken);
  r.taken = 0;
  const std::size_t held = r.bytes.size();
  r.bytes.resize(held + read_size);
  std::optional<std::size_t> got = input_.read_now(&r.bytes[held], read_size);
  while (!got && wait) {
    bool ready[2] = {};
    static_cast<void>(net::wait_for_either(input_.handle(), INVALID_SOCKET, std::nullopt, ready));
    got = input_.read_now(&r.bytes[held], read_size);
  }
  r.bytes.resize(held + got.value_or(0));
  r.ended = got && *got == 0;
  return got.has_value();
}
