// Judging an answer by its last line.
#include "client/core/line_judge.h"

LineJudge::LineJudge(const LinePattern* end_line, const LinePattern* error_line) {
  if (end_line != nullptr) {
    end_line_.emplace(*end_line);
  }
  if (error_line != nullptr) {
    error_line_.emplace(*error_line);
  }
}

LineJudge::Verdict LineJudge::take(std::string_view bytes) {
  const std::size_t last_feed = bytes.rfind('\n');
  if (last_feed == std::string_view::npos) {
    take_line_bytes(bytes);
    return Verdict::none;
  }
  if (last_feed + 1 < bytes.size()) {
    // The lines that ended here are no last line: only the one in progress can be.
    restart();
    take_line_bytes(bytes.substr(last_feed + 1));
    return Verdict::none;
  }
  const std::size_t feed_before = last_feed > 0 ? bytes.rfind('\n', last_feed - 1) : bytes.npos;
  if (feed_before != std::string_view::npos) {
    restart();
    bytes.remove_prefix(feed_before + 1);
  }
  take_line_bytes(bytes.substr(0, bytes.size() - 1));
  return line_ended();
}

LineJudge::First LineJudge::first(std::string_view bytes) {
  for (std::size_t start = 0; start < bytes.size();) {
    const std::size_t feed = bytes.find('\n', start);
    if (feed == std::string_view::npos) {
      take_line_bytes(bytes.substr(start));
      break;
    }
    take_line_bytes(bytes.substr(start, feed - start));
    if (const Verdict verdict = line_ended(); verdict != Verdict::none) {
      return {verdict, feed + 1};
    }
    start = feed + 1;
  }
  return {Verdict::none, bytes.size()};
}

// The line in hand has ended with its line feed: its verdict, and a new line begins.
LineJudge::Verdict LineJudge::line_ended() {
  carriage_return_held_ = false;  // it was the line end's
  const Verdict verdict = error_line_ && error_line_->found() ? Verdict::error
                          : end_line_ && end_line_->found()   ? Verdict::end
                                                              : Verdict::none;
  restart();
  return verdict;
}

// A carriage return at the end of what has come is held back: it belongs to the line only when
// something other than the line feed follows it.
void LineJudge::take_line_bytes(std::string_view bytes) {
  if (bytes.empty()) {
    return;
  }
  const bool ends_in_return = bytes.back() == '\r';
  for (std::optional<PatternScan>* scan : {&end_line_, &error_line_}) {
    if (!*scan || (*scan)->settled()) {
      continue;
    }
    if (carriage_return_held_) {
      (*scan)->take("\r");
    }
    (*scan)->take(ends_in_return ? bytes.substr(0, bytes.size() - 1) : bytes);
  }
  carriage_return_held_ = ends_in_return;
}

void LineJudge::restart() {
  for (std::optional<PatternScan>* scan : {&end_line_, &error_line_}) {
    if (*scan) {
      (*scan)->restart();
    }
  }
  carriage_return_held_ = false;
}
