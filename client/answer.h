// One answer as it arrives, chunk by chunk: what of each chunk is passed on, when the answer
// has ended, and what the console shows after it. No I/O here, so every split of an answer can
// be tried without a connection.
#pragma once

#include <string_view>

enum class AnswerEnd {
  none,          // read on
  ok,            // all that has arrived of the answer ends in "Ok"
  syntax_error,  // the chunk is exactly "Syntax error"
};

// Where the answer was meant to go when it began. A file holds the answer less its final
// "Ok"; the console shows it whole.
enum class Destination { console, file };

// What to do with one chunk.
struct AnswerStep {
  std::string_view held;  // bytes held back from an earlier chunk, to pass on first
  std::string_view text;  // the part of this chunk to pass on now
  AnswerEnd end;
};

class Answer {
 public:
  explicit Answer(Destination destination);

  // Takes the text of the next chunk (chunk_text), which `AnswerStep` points into.
  AnswerStep take(std::string_view chunk);

  // The bytes still held back; they are passed on when the answer ends without its marker.
  std::string_view held() const;

  // What the console shows once the answer has ended: the rest of the next prompt. On the
  // console the answer's own "Ok" becomes "Ok> "; a file left its "Ok" out, so the prompt
  // is whole.
  std::string_view closing() const;

 private:
  Destination destination_;
  AnswerEnd end_ = AnswerEnd::none;
  bool after_o_ = false;  // the answer so far ends in "O"
  bool holding_ = false;  // and, going to a file, that "O" is held back
};
