// What of an answer is passed on, and what held back: the end marker, which a file and quiet
// output do not get, and the server's prompt where it ends answers. Where the answer ends is its
// framer's to say, by its shape (shapes.cpp).
#include "client/core/answer.h"

#include <algorithm>
#include <utility>

Answer::Answer(const AnswerRules& rules, Destination destination, Shape shape,
               const std::string& tag, std::size_t redraws)
    : rules_(rules),
      tag_(tag.empty() ? std::string() : tag + " "),
      errors_(rules.error_match, rules.warning_match),
      framer_(framer_of(shape, {rules, errors_, tag_, redraws})),
      judges_lines_(framer_->judges_lines()),
      strips_(destination == Destination::file || rules.quiet),
      prompts_out_(strips_ || rules.prompts_apart),
      holds_lines_(prompts_out_ && rules.exact &&
                   (rules.prompt_line != nullptr || !rules.replies.empty())),
      to_console_(destination == Destination::console) {
  if (rules.exact && rules.data_reply != nullptr && !judges_lines_) {
    data_.emplace(rules.data_reply, nullptr);
  }
}

AnswerStep Answer::take(std::string_view chunk) {
  if (chunk.empty()) {
    return {{}, {}, AnswerEnd::none, 0};  // a chunk that began with a zero byte changes nothing
  }
  const Framed framed = framer_->take(chunk);
  const std::size_t used = framed.taken;
  end_ = framed.end;
  reply_ = framed.reply;
  by_prompt_ = framed.by == Framed::By::prompt;
  chunk = chunk.substr(0, used);
  if (judges_lines_) {
    opens_data_ = framed.opens_data;  // the lines it judged hold the error match's too
  } else {
    if (data_ && !chunk.empty()) {
      opens_data_ = data_->take(chunk) == LineJudge::Verdict::end;
    }
    errors_.take(chunk);
  }
  if (end_ != AnswerEnd::none && !judges_lines_) {
    errors_.answer_ended();
  }
  if (end_ == AnswerEnd::ok && errors_.matched()) {
    end_ = AnswerEnd::error;
  }
  // The end marker is left out though the error match made the answer an error answer.
  const bool by_marker = framed.by == Framed::By::marker;
  std::size_t keep_back = !strips_                      ? 0
                          : framed.end == AnswerEnd::ok ? (by_marker ? rules_.end_marker.size() : 0)
                          : end_ == AnswerEnd::none     ? marker_start_at_end(chunk)
                                                        : 0;
  if (holds_lines_) {
    keep_back = prompt_keep_back(chunk, keep_back);
  }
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
    paged_line_.swap(held_);  // the pager's prompt, which its keypress takes away
    held_.clear();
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

AnswerEnd Answer::nothing_more() {
  if (end_ == AnswerEnd::none) {
    end_ = framer_->nothing_more();
  }
  return end_;
}
