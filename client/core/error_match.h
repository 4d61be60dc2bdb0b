// The error match: an answer that holds a line that matches it is an error answer, wherever the
// line stands. Once one has, no later line is judged.
#pragma once

#include <optional>
#include <string_view>

#include "client/core/line_judge.h"

class ErrorMatch {
 public:
  // Null: there is none. It must outlive the match.
  explicit ErrorMatch(const LinePattern* pattern) {
    if (pattern != nullptr) {
      judge_.emplace(nullptr, pattern);
    }
  }

  // Takes the next bytes of the answer's lines.
  void take(std::string_view bytes) {
    if (judge_ && !matched_) {
      matched_ = judge_->first(bytes).verdict == LineJudge::Verdict::error;
    }
  }

  bool matched() const { return matched_; }

 private:
  std::optional<LineJudge> judge_;
  bool matched_ = false;
};
