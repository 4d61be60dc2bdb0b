// What a device sends to erase its pager's prompt once the keypress that pages on has gone:
// backspaces, carriage returns, terminal control sequences (ESC [ ... K) and the blanks
// between them ("\b\b\b\b        \b\b\b\b", "\r          \r"). Left out of a file and quiet
// output with the prompt they erase, whatever the cut. Blanks with no erasing after them are the
// text's own, and are kept. No I/O here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class PagerErase {
 public:
  // The bytes that come next may begin with an erase.
  void begin();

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
  bool erasing_ = false;
  bool in_sequence_ = false;   // past an ESC, up to the sequence's final byte
  bool after_escape_ = false;  // the ESC itself came last
  std::size_t blanks_ = 0;     // held: they are erase only if more erasing follows them
  std::string text_;
  std::size_t erased_ = 0;
  std::size_t given_back_ = 0;
};
