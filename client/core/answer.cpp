// The end of an answer is judged on all that has arrived of it, not on one chunk alone: a
// 500-byte receive can split the final "Ok" into "O" and "k". A small window of the answer's last
// bytes is enough for that, whatever the answer's length. "Syntax error" is a whole answer of its
// own and ends one only as a chunk by itself, unless an error marker takes its place. Where an
// option frames the answers, their ends are judged at each byte instead (answer_shapes.cpp).
#include "client/core/answer.h"

#include <algorithm>
#include <utility>

namespace {

// True when `text` ends with `marker`. Byte by byte: a marker is a few bytes, and this runs for
// every chunk.
inline bool ends_alone(std::string_view text, std::string_view marker) {
  if (text.size() < marker.size()) {
    return false;
  }
  const char* end = text.data() + text.size() - marker.size();
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (end[i] != marker[i]) {
      return false;
    }
  }
  return true;
}

// As many bytes of the earlier chunks as the longest marker needs: all but its last.
std::size_t tail_for(const AnswerRules& rules) {
  const std::size_t longest =
      std::max(rules.end_marker.size(), rules.error_marker ? rules.error_marker->size() : 0);
  return longest > 0 ? longest - 1 : 0;
}

}  // namespace

Answer::Answer(const AnswerRules& rules, Destination destination, Shape shape,
               const std::string& tag)
    : rules_(rules),
      shape_(shape),
      tag_(tag.empty() ? std::string() : tag + " "),
      strips_(destination == Destination::file || rules.quiet),
      prompts_out_(strips_ || rules.prompts_apart),
      to_console_(destination == Destination::console),
      tail_wanted_(tail_for(rules)) {
  if (shape == Shape::block) {
    lines_.emplace(nullptr, rules.error_line);  // for the status line
  } else if (rules.end_line != nullptr || rules.error_line != nullptr) {
    lines_.emplace(rules.end_line, rules.error_line);
  }
  if (rules.error_match != nullptr) {
    errors_.emplace(nullptr, rules.error_match);
  }
  if (rules.exact && !rules.counts.empty() && (lines_ || shape == Shape::tagged)) {
    counts_.emplace(rules.counts);
  }
  if (rules.exact && rules.dot_block != nullptr && (lines_ || shape == Shape::tagged)) {
    dots_.emplace(rules.dot_block, nullptr);
  }
  if (rules.exact && rules.prompt_line != nullptr) {
    prompt_.emplace(*rules.prompt_line);
  }
  if (rules.exact) {
    for (const ReplyRule& rule : rules.replies) {
      replies_.emplace_back(*rule.prompt);
    }
  }
  if (rules.exact && rules.data_reply != nullptr) {
    data_.emplace(rules.data_reply, nullptr);
  }
}

AnswerStep Answer::take(std::string_view chunk) {
  if (chunk.empty()) {
    return {{}, {}, AnswerEnd::none, 0};  // a chunk that began with a zero byte changes nothing
  }
  bool by_marker = false;
  std::size_t used = chunk.size();
  reply_ = -1;
  switch (shape_) {
    case Shape::line:
      end_ = judged_by_lines() ? judge_lines(chunk, used)
             : rules_.exact    ? judge_exactly(chunk, by_marker, used)
                               : judge(chunk, by_marker);
      break;
    case Shape::block:
      end_ = judge_block(chunk, used);
      break;
    case Shape::resp:
      end_ = judge_resp(chunk, used);
      break;
    case Shape::tagged:
      end_ = judge_lines(chunk, used);
      break;
    case Shape::none:
    case Shape::closed:
      end_ = AnswerEnd::none;  // not by its bytes
      break;
  }
  chunk = chunk.substr(0, used);
  if (data_ && !chunk.empty() && !judged_by_lines()) {
    opens_data_ = data_->take(chunk) == LineJudge::Verdict::end;
  }
  if (!judged_by_lines()) {
    match_errors(chunk);  // an answer judged line by line has its lines matched as they come
  }
  if (end_ == AnswerEnd::ok && error_matched_) {
    end_ = AnswerEnd::error;
  }
  std::size_t keep_back = !strips_                  ? 0
                          : end_ == AnswerEnd::ok   ? (by_marker ? rules_.end_marker.size() : 0)
                          : end_ == AnswerEnd::none ? marker_start_at_end(chunk)
                                                    : 0;
  if (holds_lines()) {
    keep_back = prompt_keep_back(chunk, keep_back);
  }
  keep_tail(chunk);
  if (keep_back == 0 && held_.empty()) {
    // The answer's usual chunk: passed on whole, with nothing held back before or after it.
    passed_any_ = true;
    last_passed_ = chunk.back();
    return {{}, chunk, end_, used, reply_};
  }
  AnswerStep step = pass_on(chunk, keep_back);
  step.used = used;
  step.reply = reply_;
  if (reply_ >= 0 && rules_.replies[static_cast<std::size_t>(reply_)].keypress) {
    held_.clear();  // the pager's prompt, which its keypress takes away
  }
  return step;
}

// Where a prompt ends answers, a file and quiet output get them without it: the line in hand, not
// yet ended, is held back while it may still become the prompt, and dropped once it is one. A
// line held past most_prompt_bytes is no prompt's, and goes on.
std::size_t Answer::prompt_keep_back(std::string_view chunk, std::size_t keep_back) {
  const std::size_t feed = chunk.rfind('\n');
  const std::size_t line =
      feed == std::string_view::npos ? held_.size() + chunk.size() : chunk.size() - feed - 1;
  if (by_prompt_ && end_ != AnswerEnd::none) {
    prompt_text_ = line <= chunk.size()
                       ? std::string(chunk.substr(chunk.size() - line))
                       : held_.substr(held_.size() - (line - chunk.size())).append(chunk);
    return line;
  }
  if ((end_ != AnswerEnd::none && reply_ < 0) || line > most_prompt_bytes) {
    return keep_back;
  }
  return std::max(keep_back, line);
}

// Passes on the held bytes and `chunk` but for their last `keep_back` bytes, which are either the
// end marker or the prompt (dropped) or may begin one (held).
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
  return {passing_, text, end_, chunk.size()};
}

AnswerEnd Answer::judge(std::string_view chunk, bool& by_marker) {
  // True when all that has arrived, up to and with `chunk`, ends with `marker`.
  const auto ends_with = [&](std::string_view marker) {
    return chunk.size() >= marker.size() ? ends_alone(chunk, marker) : ends_across(chunk, marker);
  };
  // The line judge sees every chunk, whatever the markers say, to follow the lines.
  const LineJudge::Verdict line = lines_ ? lines_->take(chunk) : LineJudge::Verdict::none;
  if ((rules_.error_marker && ends_with(*rules_.error_marker)) ||
      line == LineJudge::Verdict::error) {
    return AnswerEnd::error;
  }
  by_marker = !rules_.end_marker.empty() && ends_with(rules_.end_marker);
  if (by_marker || line == LineJudge::Verdict::end) {
    return AnswerEnd::ok;
  }
  const bool syntax_error_counts = !rules_.error_marker && rules_.error_line == nullptr;
  return syntax_error_counts && chunk == syntax_error ? AnswerEnd::error : AnswerEnd::none;
}

// True when `chunk`, shorter than `marker`, ends it and the earlier chunks' tail holds the rest.
bool Answer::ends_across(std::string_view chunk, std::string_view marker) const {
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
  if (marker.empty()) {
    return 0;
  }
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
  const std::size_t wanted = tail_wanted_;
  if (chunk.size() >= wanted && tail_.size() == wanted) {
    // The usual chunk: the same few bytes each time, copied over the last ones, with no call
    // into the string's code.
    const char* last = chunk.data() + chunk.size() - wanted;
    for (std::size_t i = 0; i < wanted; ++i) {
      tail_[i] = last[i];
    }
    return;
  }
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
  if (by_prompt_) {
    // The server's prompt, shown, is the prompt; after an answer that went into a file, which
    // did not get it, the console shows it.
    return to_console_ ? std::string() : prompt_text_;
  }
  if (end_ == AnswerEnd::ok) {
    // Shown whole, the answer's own marker is the start of the prompt.
    return strips_ ? rules_.prompt : "> ";
  }
  return (last_passed_ == '\n' ? "" : "\n") + rules_.prompt;
}
