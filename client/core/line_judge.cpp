// Judging an answer by its last line.
#include "client/core/line_judge.h"

#include <algorithm>

bool anchored_at_start(std::string_view pattern) {
  if (pattern.empty() || pattern[0] != '^') {
    return false;
  }
  int depth = 0;
  bool in_class = false;
  for (std::size_t i = 1; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\') {
      ++i;
    } else if (in_class) {
      in_class = c != ']';
    } else if (c == '[') {
      in_class = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth == 0) {
      return false;
    }
  }
  return true;
}

LinePattern::LinePattern(const std::string& text)
    : text_(text), regex_(text, std::regex::ECMAScript), anchored_(anchored_at_start(text)) {}

bool LinePattern::found_in(std::string_view line) const {
  return std::regex_search(
      line.begin(), line.end(), regex_,
      anchored_ ? std::regex_constants::match_continuous : std::regex_constants::match_default);
}

LineJudge::LineJudge(const LinePattern* end_line, const LinePattern* error_line)
    : end_line_(end_line), error_line_(error_line) {}

LineJudge::Verdict LineJudge::take(std::string_view bytes) {
  if (bytes.empty()) {
    return Verdict::none;
  }
  if (bytes.back() != '\n') {
    keep_partial(bytes);
    return Verdict::none;
  }
  const std::size_t before =
      bytes.size() >= 2 ? bytes.rfind('\n', bytes.size() - 2) : std::string_view::npos;
  std::string_view last;
  bool whole = true;  // `last` is all of the line, not only its start
  if (before == std::string_view::npos) {
    keep_partial(bytes.substr(0, bytes.size() - 1));
    last = line_;
    whole = line_total_ == line_.size();
  } else {
    last = bytes.substr(before + 1, bytes.size() - before - 2);
  }
  if (whole && !last.empty() && last.back() == '\r') {
    last.remove_suffix(1);
  }
  const Verdict verdict = judge(last.substr(0, std::min(last.size(), seen_of_a_line)));
  line_.clear();
  line_total_ = 0;
  return verdict;
}

LineJudge::Verdict LineJudge::judge(std::string_view line) const {
  if (error_line_ != nullptr && error_line_->found_in(line)) {
    return Verdict::error;
  }
  if (end_line_ != nullptr && end_line_->found_in(line)) {
    return Verdict::end;
  }
  return Verdict::none;
}

// One byte more than a pattern sees is kept, so that a carriage return that ends a line of the
// most it sees is known for one.
void LineJudge::keep_partial(std::string_view bytes) {
  const std::size_t line_feed = bytes.rfind('\n');
  if (line_feed != std::string_view::npos) {
    line_.clear();
    line_total_ = 0;
    bytes.remove_prefix(line_feed + 1);
  }
  line_total_ += bytes.size();
  const std::size_t kept = seen_of_a_line + 1;
  const std::size_t room = kept - std::min(line_.size(), kept);
  line_.append(bytes.substr(0, std::min(room, bytes.size())));
}
