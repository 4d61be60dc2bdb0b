// The end of an answer is judged on all that has arrived of it, not on one chunk alone: a
// 500-byte receive can split the final "Ok" into "O" and "k". A small window of the answer's last
// bytes is enough for that, whatever the answer's length. "Syntax error" is a whole answer of its
// own and ends one only as a chunk by itself, unless an error marker takes its place.
#include "client/answer.h"

#include <algorithm>

namespace {

constexpr std::string_view syntax_error = "Syntax error";

}  // namespace

Answer::Answer(const AnswerRules& rules, Destination destination)
    : rules_(rules),
      strips_(destination == Destination::file || rules.quiet),
      to_console_(destination == Destination::console) {}

AnswerStep Answer::take(std::string_view chunk) {
  if (chunk.empty()) {
    return {{}, {}, AnswerEnd::none};  // a chunk that began with a zero byte changes nothing
  }
  end_ = judge(chunk);
  const std::size_t keep_back = strips_ && end_ == AnswerEnd::none ? marker_start_at_end(chunk) : 0;
  keep_tail(chunk);
  if (!strips_) {
    return pass_on(chunk, 0);
  }
  if (end_ == AnswerEnd::ok) {
    return pass_on(chunk, rules_.end_marker.size());
  }
  return pass_on(chunk, keep_back);
}

// Passes on the held bytes and `chunk` but for their last `keep_back` bytes, which are either the
// end marker (dropped) or may begin it (held).
AnswerStep Answer::pass_on(std::string_view chunk, std::size_t keep_back) {
  const std::size_t total = held_.size() + chunk.size();
  const std::size_t passed = total - std::min(keep_back, total);
  std::string_view text;
  if (passed >= held_.size()) {
    passing_ = held_;
    text = chunk.substr(0, passed - held_.size());
    held_.assign(chunk.substr(text.size()));
  } else {
    passing_ = held_.substr(0, passed);
    held_.erase(0, passed);
    held_.append(chunk);
  }
  if (end_ != AnswerEnd::none) {
    held_.clear();  // the end marker, which a file does not get
  }
  const std::string_view last = text.empty() ? std::string_view(passing_) : text;
  if (!last.empty()) {
    passed_any_ = true;
    last_passed_ = last.back();
  }
  return {passing_, text, end_};
}

AnswerEnd Answer::judge(std::string_view chunk) const {
  if (rules_.error_marker) {
    if (ends_with(chunk, *rules_.error_marker)) {
      return AnswerEnd::error;
    }
    return ends_with(chunk, rules_.end_marker) ? AnswerEnd::ok : AnswerEnd::none;
  }
  if (ends_with(chunk, rules_.end_marker)) {
    return AnswerEnd::ok;
  }
  return chunk == syntax_error ? AnswerEnd::error : AnswerEnd::none;
}

// True when all that has arrived, up to and with `chunk`, ends with `marker`.
bool Answer::ends_with(std::string_view chunk, std::string_view marker) const {
  if (chunk.size() >= marker.size()) {
    return chunk.substr(chunk.size() - marker.size()) == marker;
  }
  const std::size_t earlier = marker.size() - chunk.size();
  return tail_.size() >= earlier &&
         std::string_view(tail_).substr(tail_.size() - earlier) == marker.substr(0, earlier) &&
         marker.substr(earlier) == chunk;
}

// The length of the longest end of the held bytes and `chunk` that begins the end marker without
// being all of it. Only the held bytes can take part from before `chunk`: they are always the
// longest such end of the answer so far.
std::size_t Answer::marker_start_at_end(std::string_view chunk) const {
  const std::string_view marker = rules_.end_marker;
  const std::size_t longest = std::min(marker.size() - 1, held_.size() + chunk.size());
  for (std::size_t length = longest; length > 0; --length) {
    const std::string_view start = marker.substr(0, length);
    if (length <= chunk.size()) {
      if (chunk.substr(chunk.size() - length) == start) {
        return length;
      }
    } else {
      const std::size_t earlier = length - chunk.size();
      if (std::string_view(held_).substr(held_.size() - earlier) == start.substr(0, earlier) &&
          start.substr(earlier) == chunk) {
        return length;
      }
    }
  }
  return 0;
}

void Answer::keep_tail(std::string_view chunk) {
  const std::size_t longest_marker =
      std::max(rules_.end_marker.size(), rules_.error_marker ? rules_.error_marker->size() : 0);
  const std::size_t wanted = longest_marker - 1;
  if (chunk.size() >= wanted) {
    tail_.assign(chunk.substr(chunk.size() - wanted));
    return;
  }
  tail_.append(chunk);
  if (tail_.size() > wanted) {
    tail_.erase(0, tail_.size() - wanted);
  }
}

std::string Answer::closing() const {
  if (end_ == AnswerEnd::none) {
    return {};
  }
  const bool in_a_line = passed_any_ && last_passed_ != '\n';
  if (rules_.quiet) {
    return to_console_ && in_a_line ? "\n" : "";
  }
  if (end_ == AnswerEnd::ok) {
    return to_console_ ? "> " : rules_.prompt;
  }
  return (last_passed_ == '\n' ? "" : "\n") + rules_.prompt;
}
