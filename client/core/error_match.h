// The error match: an answer that holds a line that matches it is an error answer, wherever the
// line stands, unless the line matches the warning match too: a device's warning has the form of
// its errors. Once one has, no later line is judged.
#pragma once

#include <optional>
#include <string_view>

#include "client/core/line_judge.h"

class ErrorMatch {
 public:
  // Null: there is none. Both must outlive the match.
  explicit ErrorMatch(const LinePattern* errors, const LinePattern* warnings = nullptr) {
    if (errors != nullptr) {
      errors_.emplace(nullptr, errors);
      if (warnings != nullptr) {
        warnings_.emplace(nullptr, warnings);
      }
    }
  }

  // Takes the next bytes of the answer's lines.
  void take(std::string_view bytes);
  // The answer has ended: its last line, which no line feed ended (a line the end marker follows),
  // is judged too.
  void answer_ended() { take("\n"); }

  bool matched() const { return matched_; }

 private:
  std::optional<LineJudge> errors_;
  std::optional<LineJudge> warnings_;
  bool matched_ = false;
};
