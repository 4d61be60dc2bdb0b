// The end of an answer by its last line: it ends when all that has arrived of it ends with a
// complete line that matches the end pattern, and is an error answer when that line matches the
// error pattern (the error wins when both do). A line ends at a line feed; a pattern sees it
// without the line feed and without a carriage return just before it, and is searched in it as
// grep does. Only a line that ends the bytes that have arrived can end the answer. Each line is
// judged as its bytes arrive, whole however long it is, and no byte is held or judged twice, so
// the cost grows with the answer's bytes alone. No I/O here.
#pragma once

#include <optional>
#include <string_view>

#include "client/core/line_pattern.h"

class LineJudge {
 public:
  enum class Verdict { none, end, error };

  // Patterns that are null take no part; both must outlive the judge.
  LineJudge(const LinePattern* end_line, const LinePattern* error_line);

  // Takes the next bytes of the answer and says what all that has arrived of it now ends with.
  Verdict take(std::string_view bytes);

  // Takes the next bytes of the answer up to the end of the first line that gives a verdict, as
  // if each byte had arrived alone: the verdict, and how many of `bytes` were taken (all of them
  // when none gave one).
  struct First {
    Verdict verdict;
    std::size_t taken;
  };
  First first(std::string_view bytes);

  // The line in hand is none of the answer's lines: the next bytes begin a line anew.
  void drop_line() { restart(); }

 private:
  void take_line_bytes(std::string_view bytes);
  Verdict line_ended();
  void restart();

  std::optional<PatternScan> end_line_;
  std::optional<PatternScan> error_line_;
  bool carriage_return_held_ = false;  // the line so far ends in one, which may be its line end's
};
