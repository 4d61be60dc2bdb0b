// The small text files that cmdcon reads beside its options (profiles, password files): read
// whole up to a bound, and cut into lines.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TextFile {
  std::string text;
  std::string failure;     // the system's words for why it could not be read; empty when it was
  bool too_large = false;  // it holds more than the bytes allowed, which are not read
};

// The file at `path`, when it is a regular file holding at most `most` bytes; with `pipes_too`,
// a pipe as well, read to its end (a shell's `<(command)`).
TextFile read_text_file(const std::string& path, std::size_t most, bool pipes_too = false);

// The lines of `text`, without their line ends; a carriage return before a line feed is left out,
// so that a file saved on Windows reads the same, and a last line without a line feed counts.
std::vector<std::string_view> lines_of(std::string_view text);
