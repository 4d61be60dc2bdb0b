// The echo of a command, left out.
#include "client/core/echo_strip.h"

#include <algorithm>

namespace {

// An echo longer than this is no echo: its line goes on.
constexpr std::size_t most_echo_bytes = 64 * 1024;

}  // namespace

void EchoStrip::begin(std::string_view command) {
  command_.assign(command);
  looking_ = !command_.empty();
  held_.clear();
}

std::string_view EchoStrip::take(std::string_view bytes) {
  if (!looking_) {
    return bytes;
  }
  const std::size_t feed = bytes.find('\n');
  if (feed == std::string_view::npos) {
    held_.append(bytes);
    if (held_.size() <= most_echo_bytes) {
      return {};
    }
    looking_ = false;
    return held_;
  }
  looking_ = false;
  held_.append(bytes.substr(0, feed + 1));
  if (is_echo(held_)) {
    held_.clear();
    return bytes.substr(feed + 1);
  }
  held_.append(bytes.substr(feed + 1));
  return held_;
}

// What the line shows, drawn as a terminal draws it (a character at the cursor, a backspace
// or ESC [ D back, ESC [ C on, ESC [ K erasing to the end, a carriage return to the start), is
// the command.
bool EchoStrip::is_echo(std::string_view line) const {
  std::string shown;
  std::size_t cursor = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (c == '\x1b' && at + 1 < line.size() && line[at + 1] == '[') {
      std::size_t count = 0;
      at += 2;
      while (at < line.size() && line[at] >= '0' && line[at] <= '9' && count < most_echo_bytes) {
        count = count * 10 + static_cast<std::size_t>(line[at++] - '0');
      }
      const char final = at < line.size() ? line[at] : '\0';
      count = count == 0 ? 1 : count;
      if (final == 'D') {
        cursor -= std::min(cursor, count);
      } else if (final == 'C') {
        cursor = std::min(shown.size(), cursor + count);
      } else if (final == 'K') {
        shown.resize(cursor);
      }
    } else if (c == '\b') {
      cursor -= cursor > 0 ? 1 : 0;
    } else if (c == '\r') {
      cursor = 0;
    } else if (c != '\n') {
      if (cursor < shown.size()) {
        shown[cursor] = c;
      } else {
        shown.push_back(c);
      }
      ++cursor;
    }
  }
  return shown == command_;
}
