// Finding an error line among an answer's lines.
#include "client/core/error_match.h"

void ErrorMatch::take(std::string_view bytes) {
  if (!errors_ || matched_) {
    return;
  }
  if (!warnings_) {
    matched_ = errors_->first(bytes).verdict == LineJudge::Verdict::error;
    return;
  }
  // Both judge the same lines: up to the next error line, and whether that line is a warning.
  while (!bytes.empty() && !matched_) {
    const LineJudge::First error = errors_->first(bytes);
    std::string_view lines = bytes.substr(0, error.taken);
    bytes.remove_prefix(error.taken);
    bool warning = false;
    while (!lines.empty()) {
      const LineJudge::First found = warnings_->first(lines);
      lines.remove_prefix(found.taken);
      warning = found.verdict == LineJudge::Verdict::error && lines.empty();
    }
    matched_ = error.verdict == LineJudge::Verdict::error && !warning;
  }
}
