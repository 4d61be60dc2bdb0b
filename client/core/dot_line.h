// The line "." (".\r") that ends a block of lines, found from a line's first bytes alone, so the
// rest of a line is found with a search for its line feed.
#pragma once

#include <cstddef>
#include <string_view>

class DotLine {
 public:
  // Takes the bytes from `at` up to the next line feed, or all there are: true when a line "."
  // has ended there, `at` then just after it.
  bool ends(std::string_view chunk, std::size_t& at) {
    const std::size_t feed = chunk.find('\n', at);
    const std::size_t end = feed == std::string_view::npos ? chunk.size() : feed;
    for (; at < end && line_ < 3; ++at, ++line_) {
      if (line_ < 2) {
        start_[line_] = chunk[at];
      }
    }
    if (feed == std::string_view::npos) {
      at = chunk.size();
      return false;
    }
    const bool dot =
        (line_ == 1 && start_[0] == '.') || (line_ == 2 && start_[0] == '.' && start_[1] == '\r');
    line_ = 0;
    at = feed + 1;
    return dot;
  }

 private:
  std::size_t line_ = 0;    // the bytes of the line in hand, up to 3
  char start_[2] = {0, 0};  // its first two bytes
};
