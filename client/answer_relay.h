// Judges the chunks of one answer as they arrive: what of each to pass on, and whether it
// ended the answer. No I/O here, so every split of an answer can be tried without a socket.
#pragma once

#include <string_view>

enum class AnswerEnd {
  none,          // read on
  ok,            // the answer so far ends in "Ok"
  syntax_error,  // the chunk is exactly "Syntax error"
};

// What to do with one chunk.
struct RelayStep {
  std::string_view held;  // bytes held back from an earlier chunk, to pass on first
  std::string_view text;  // the part of this chunk to pass on now
  AnswerEnd end;
};

class AnswerRelay {
 public:
  // With `strip_end_marker` (a redirect file) the final "Ok" is not passed on. Since the
  // two bytes of the marker may arrive in two chunks, a chunk's trailing "O" is then held
  // back until the next chunk shows what it was.
  explicit AnswerRelay(bool strip_end_marker);

  RelayStep take(std::string_view chunk);

  // The bytes still held back; pass them on when the answer ends without its marker.
  std::string_view held() const;

 private:
  bool strip_end_marker_;
  bool after_o_ = false;  // the answer so far ends in "O"
  bool holding_ = false;
};

// The text that completes the prompt once an answer has ended: on the console the answer's
// own "Ok" becomes "Ok> "; a redirected answer left its "Ok" out, so the prompt is whole.
std::string_view prompt_after(AnswerEnd end, bool strip_end_marker);
