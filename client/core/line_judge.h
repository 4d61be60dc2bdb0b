// The end of an answer by its last line: it ends when all that has arrived of it ends with a
// complete line that matches the end pattern, and is an error answer when that line matches the
// error pattern (the error wins when both do). A line ends at a line feed; a pattern sees it
// without the line feed and without a carriage return just before it, and is searched in it as
// grep does. Only a line that ends the bytes that have arrived can end the answer, so each line is
// matched at most once, on at most its first 4096 bytes: the cost does not grow with the answer.
// No I/O here.
#pragma once

#include <optional>
#include <regex>
#include <string>
#include <string_view>

// A pattern for a whole line, compiled once for the whole run.
class LinePattern {
 public:
  // Throws std::regex_error when `text` is no ECMAScript regular expression.
  explicit LinePattern(const std::string& text);

  // True when the pattern is found in `line`.
  bool found_in(std::string_view line) const;

  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::regex regex_;
  // A pattern that begins with ^ and has no | outside parentheses can only match at the start:
  // then only the start is tried, not every position of the line.
  bool anchored_;
};

// True when `pattern` can match only at the start of the text it is searched in.
bool anchored_at_start(std::string_view pattern);

class LineJudge {
 public:
  enum class Verdict { none, end, error };

  // Patterns that are null take no part; both must outlive the judge.
  LineJudge(const LinePattern* end_line, const LinePattern* error_line);

  // Takes the next bytes of the answer and says what all that has arrived of it now ends with.
  Verdict take(std::string_view bytes);

  // The most bytes of one line that a pattern sees.
  static constexpr std::size_t seen_of_a_line = 4096;

 private:
  Verdict judge(std::string_view line) const;
  void keep_partial(std::string_view bytes);

  const LinePattern* end_line_;
  const LinePattern* error_line_;
  std::string line_;            // the start of the line in progress
  std::size_t line_total_ = 0;  // how long the line in progress is
};
