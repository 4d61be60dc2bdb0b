// What a device sends to erase its pager's prompt once the keypress that pages on has gone:
// backspaces, carriage returns, terminal control sequences (ESC [ ... K) and the blanks
// between them ("\b\b\b\b        \b\b\b\b", "\r          \r"). Left out of a file and quiet
// output with the prompt they erase, whatever the cut. Blanks with no erasing after them are the
// text's own, and are kept. The prompt is answered at the first byte at which it matches; what
// comes after that byte and still keeps the line matching it (the last dashes and the blank of
// " --More-- ") is the prompt's, and left out with it. No I/O here.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/line_pattern.h"

class PagerErase {
 public:
  // The bytes that come next may begin with the rest of the prompt `line`, which `prompt` matched
  // (both given or neither), then an erase. `prompt` must outlive the eraser's use.
  void begin(const LinePattern* prompt = nullptr, std::string_view line = {});

  bool erasing() const { return erasing_; }

  // `bytes` less the erase they begin with; a view of `bytes` or of the eraser's own buffer, to
  // the next call.
  std::string_view take(std::string_view bytes);

  // Of the latest take: the bytes of what it was given that were taken as erase (blanks that
  // turned out to be the text's included), and the blanks given back at the start of what it
  // gave, which an earlier take, or this one, had taken.
  std::size_t erased() const { return erased_; }
  std::size_t given_back() const { return given_back_; }

 private:
  std::optional<PatternScan> prompt_;  // the prompt's line, while it may go on
  bool erasing_ = false;
  bool in_sequence_ = false;   // past an ESC, up to the sequence's final byte
  bool after_escape_ = false;  // the ESC itself came last
  std::size_t blanks_ = 0;     // held: they are erase only if more erasing follows them
  std::string text_;
  std::size_t erased_ = 0;
  std::size_t given_back_ = 0;
};
