// Text broken into lines for a terminal, as both programs' help is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// `text` in lines of at most `width` bytes, broken at blanks (a word longer than the width stands
// alone).
inline std::vector<std::string> wrapped_words(std::string_view text, std::size_t width) {
  std::vector<std::string> lines(1);
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(' ', at);
    const std::string_view word = text.substr(at, end - at);
    at = end == std::string_view::npos ? text.size() : end + 1;
    if (word.empty()) {
      continue;
    }
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width) {
      lines.emplace_back();
    }
    lines.back().append(lines.back().empty() ? "" : " ").append(word);
  }
  return lines;
}
