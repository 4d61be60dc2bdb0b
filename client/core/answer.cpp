// The end of an answer is judged on all that has arrived of it, not on one chunk alone: a
// 500-byte receive can split the final "Ok" into "O" and "k". A small window of the answer's last
// bytes is enough for that, whatever the answer's length. "Syntax error" is a whole answer of its
// own and ends one only as a chunk by itself, unless an error marker takes its place.
#include "client/core/answer.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::string_view syntax_error = "Syntax error";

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

}  // namespace

namespace {

std::string too_large(std::uint64_t count) {
  return "The server announced a body of " + std::to_string(count) + " bytes, more than 1 GiB.";
}

// As many bytes of the earlier chunks as the longest marker needs: all but its last.
std::size_t tail_for(const AnswerRules& rules) {
  const std::size_t longest =
      std::max(rules.end_marker.size(), rules.error_marker ? rules.error_marker->size() : 0);
  return longest > 0 ? longest - 1 : 0;
}

}  // namespace

Answer::Answer(const AnswerRules& rules, Destination destination, Shape shape, std::string tag)
    : rules_(rules),
      shape_(shape),
      tag_(tag.empty() ? std::string() : tag + " "),
      strips_(destination == Destination::file || rules.quiet),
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
  if (rules.exact && rules.prompt_line != nullptr) {
    prompt_.emplace(*rules.prompt_line);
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
  switch (shape_) {
    case Shape::line:
      end_ = counts_        ? judge_counted(chunk, used)
             : rules_.exact ? judge_exactly(chunk, by_marker, used)
                            : judge(chunk, by_marker);
      break;
    case Shape::block:
      end_ = judge_block(chunk, used);
      break;
    case Shape::resp:
      end_ = judge_resp(chunk, used);
      break;
    case Shape::tagged:
      end_ = judge_counted(chunk, used);
      break;
    case Shape::none:
    case Shape::closed:
      end_ = AnswerEnd::none;  // not by its bytes
      break;
  }
  chunk = chunk.substr(0, used);
  if (data_ && !chunk.empty()) {
    opens_data_ = data_->take(chunk) == LineJudge::Verdict::end;
  }
  if (!counts_) {
    match_errors(chunk);  // a counted answer's lines are matched as they are judged
  }
  if (end_ == AnswerEnd::ok && error_matched_) {
    end_ = AnswerEnd::error;
  }
  const std::size_t keep_back = !strips_                ? 0
                                : end_ == AnswerEnd::ok ? (by_marker ? rules_.end_marker.size() : 0)
                                : end_ == AnswerEnd::none ? marker_start_at_end(chunk)
                                                          : 0;
  keep_tail(chunk);
  if (keep_back == 0 && held_.empty()) {
    // The answer's usual chunk: passed on whole, with nothing held back before or after it.
    passed_any_ = true;
    last_passed_ = chunk.back();
    return {{}, chunk, end_, used};
  }
  AnswerStep step = pass_on(chunk, keep_back);
  step.used = used;
  return step;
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

// The first byte after which a rule holds ends the answer there. Where two rules hold at the same
// byte the error wins, as where a chunk ends.
AnswerEnd Answer::judge_exactly(std::string_view chunk, bool& by_marker, std::size_t& used) {
  const LineJudge::First line =
      lines_ ? lines_->first(chunk) : LineJudge::First{LineJudge::Verdict::none, chunk.size()};
  const std::size_t none = std::string_view::npos;
  const std::size_t error_at = rules_.error_marker ? first_end(chunk, *rules_.error_marker) : none;
  const std::size_t end_at = first_end(chunk, rules_.end_marker);
  const std::size_t line_at = line.verdict != LineJudge::Verdict::none ? line.taken : none;
  const std::size_t prompt_at = first_prompt(chunk);
  const std::size_t at = std::min({error_at, end_at, line_at, prompt_at});
  if (at == none) {
    if (head_.size() < syntax_error.size()) {
      head_.append(chunk.substr(0, syntax_error.size() - head_.size()));
    }
    size_ += chunk.size();
    return AnswerEnd::none;
  }
  used = at;
  by_marker = at == end_at;
  by_prompt_ = at == prompt_at;
  if (at == error_at || (at == line_at && line.verdict == LineJudge::Verdict::error)) {
    return AnswerEnd::error;
  }
  return AnswerEnd::ok;
}

// Where the line in hand, not yet ended, first matches the prompt: after that byte. Judged at
// every byte, as if each came alone, on what a terminal shows of the line: what follows its last
// line feed or carriage return, since a console redraws its prompt after one ("\r> ").
std::size_t Answer::first_prompt(std::string_view chunk) {
  if (!prompt_) {
    return std::string_view::npos;
  }
  for (std::size_t at = 0; at < chunk.size(); ++at) {
    if (chunk[at] == '\n' || chunk[at] == '\r') {
      prompt_->restart();
      continue;
    }
    prompt_->take(chunk.substr(at, 1));
    if (prompt_->found()) {
      return at + 1;
    }
  }
  return std::string_view::npos;
}

// The status line, then, unless it is an error line, the block up to its line ".": a line "."
// inside the block is sent as "..", and shown so.
AnswerEnd Answer::judge_block(std::string_view chunk, std::size_t& used) {
  std::size_t at = 0;
  if (!in_block_) {
    const std::size_t feed = chunk.find('\n');
    const std::string_view status_bytes =
        feed == std::string_view::npos ? chunk : chunk.substr(0, feed + 1);
    if (lines_->first(status_bytes).verdict == LineJudge::Verdict::error) {
      used = status_bytes.size();
      return AnswerEnd::error;
    }
    if (feed == std::string_view::npos) {
      return AnswerEnd::none;
    }
    in_block_ = true;
    at = feed + 1;
  }
  // Line by line, from line feed to line feed: only a line's first bytes can make it the end.
  while (at < chunk.size()) {
    const std::size_t feed = chunk.find('\n', at);
    const std::size_t end = feed == std::string_view::npos ? chunk.size() : feed;
    for (; at < end && block_line_ < 3; ++at, ++block_line_) {
      if (block_line_ < 2) {
        block_start_[block_line_] = chunk[at];
      }
    }
    if (feed == std::string_view::npos) {
      break;
    }
    const bool dot = (block_line_ == 1 && block_start_[0] == '.') ||
                     (block_line_ == 2 && block_start_[0] == '.' && block_start_[1] == '\r');
    block_line_ = 0;
    at = feed + 1;
    if (dot) {
      used = at;
      return AnswerEnd::ok;
    }
  }
  return AnswerEnd::none;
}

// Line by line, as judge_exactly judges end lines, but that a header line's body is taken whole and
// unjudged: its bytes may hold anything, an end line too.
AnswerEnd Answer::judge_counted(std::string_view chunk, std::size_t& used) {
  std::size_t at = 0;
  while (at < chunk.size()) {
    AnswerEnd end = AnswerEnd::none;
    if (skip_body(chunk, at, end)) {
      if (end != AnswerEnd::none) {
        used = at;
        size_ += at;
        return end;
      }
      continue;
    }
    const std::size_t feed = chunk.find('\n', at);
    const std::size_t next = feed == std::string_view::npos ? chunk.size() : feed + 1;
    const std::string_view piece = chunk.substr(at, next - at);
    const LineJudge::Verdict verdict =
        shape_ == Shape::tagged ? tagged_verdict(piece) : lines_->first(piece).verdict;
    if (counts_) {
      counts_->take(piece.substr(0, piece.size() - (feed == std::string_view::npos ? 0 : 1)));
    }
    match_errors(piece);
    at = next;
    if (feed == std::string_view::npos) {
      break;
    }
    const std::optional<std::uint64_t> count =
        counts_ ? counts_->line_ended() : std::optional<std::uint64_t>();
    if (verdict == LineJudge::Verdict::error) {
      used = at;
      size_ += at;
      return AnswerEnd::error;
    }
    if (count && *count > most_counted_bytes) {
      protocol_error_ = too_large(*count);
      used = at;
      size_ += at;
      return AnswerEnd::none;
    }
    if (count) {
      body_left_ = *count;
      after_body_ = true;
      after_body_end_ = verdict == LineJudge::Verdict::end ? AnswerEnd::ok : AnswerEnd::none;
      continue;
    }
    if (verdict == LineJudge::Verdict::end) {
      used = at;
      size_ += at;
      return AnswerEnd::ok;
    }
  }
  used = chunk.size();
  size_ += used;
  return AnswerEnd::none;
}

AnswerEnd Answer::judge_resp(std::string_view chunk, std::size_t& used) {
  if (!resp_) {
    resp_.emplace();
  }
  const RespJudge::Step step = resp_->take(chunk);
  used = step.taken;
  size_ += used;
  switch (step.verdict) {
    case RespJudge::Verdict::end:
      return AnswerEnd::ok;
    case RespJudge::Verdict::error:
      return AnswerEnd::error;
    case RespJudge::Verdict::too_large:
      protocol_error_ = too_large(resp_->count());
      break;
    case RespJudge::Verdict::too_deep:
      protocol_error_ = "The server nested its answer more than " +
                        std::to_string(RespJudge::most_depth) + " deep.";
      break;
    case RespJudge::Verdict::none:
      break;
  }
  return AnswerEnd::none;
}

// The tagged line ends the answer: "a1 OK ...", or as an error "a1 NO ..." and "a1 BAD ...". Only
// the first bytes of each line are kept, as many as the tag and its word need.
LineJudge::Verdict Answer::tagged_verdict(std::string_view piece) {
  const std::size_t wanted = tag_.size() + 4;
  if (line_head_.size() < wanted) {
    line_head_.append(piece.substr(0, wanted - line_head_.size()));
  }
  if (piece.empty() || piece.back() != '\n') {
    return LineJudge::Verdict::none;
  }
  const std::string head = std::exchange(line_head_, {});
  if (head.compare(0, tag_.size(), tag_) != 0) {
    return LineJudge::Verdict::none;
  }
  const std::string_view word = std::string_view(head).substr(tag_.size());
  const bool error = word.substr(0, 3) == "NO " || word.substr(0, 4) == "BAD ";
  return error ? LineJudge::Verdict::error : LineJudge::Verdict::end;
}

// Takes what it can of a counted body and of the line end after it from `at` on; false when
// neither is in hand. `end` says how the answer ends once both are taken.
bool Answer::skip_body(std::string_view chunk, std::size_t& at, AnswerEnd& end) {
  if (body_left_ > 0) {
    const std::size_t taken =
        static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, chunk.size() - at));
    body_left_ -= taken;
    at += taken;
    return true;
  }
  if (!after_body_) {
    return false;
  }
  if (!body_return_ && chunk[at] == '\r') {
    body_return_ = true;
    ++at;
    return true;
  }
  if (chunk[at] == '\n') {
    ++at;
  }
  // The line end is taken, or there was none: judging goes on from here.
  after_body_ = false;
  body_return_ = false;
  end = after_body_end_;
  return true;
}

// A line that matches the error match makes the answer an error answer, wherever it stands; once
// one has, no later line is judged.
void Answer::match_errors(std::string_view bytes) {
  if (!errors_ || error_matched_) {
    return;
  }
  error_matched_ = errors_->first(bytes).verdict == LineJudge::Verdict::error;
}

// "Syntax error" is an answer of its own where it is all of the answer and nothing has come after
// it: a chunk boundary inside a longer answer cannot make one.
AnswerEnd Answer::nothing_more() {
  const bool syntax_error_counts = !rules_.error_marker && rules_.error_line == nullptr;
  if (end_ == AnswerEnd::none && syntax_error_counts && size_ == syntax_error.size() &&
      head_ == syntax_error) {
    end_ = AnswerEnd::error;
  }
  return end_;
}

// Where in `chunk` the answer first ends with `marker`, counting the earlier chunks' tail: the
// count of the chunk's bytes up to the marker's end; npos when it does not.
std::size_t Answer::first_end(std::string_view chunk, std::string_view marker) const {
  if (marker.empty()) {
    return std::string_view::npos;
  }
  // A marker begun in the tail ends sooner than any in the chunk alone; the most of it in the
  // tail, the soonest.
  for (std::size_t earlier = std::min(marker.size() - 1, tail_.size()); earlier > 0; --earlier) {
    const std::size_t rest = marker.size() - earlier;
    if (rest <= chunk.size() &&
        std::string_view(tail_).substr(tail_.size() - earlier) == marker.substr(0, earlier) &&
        chunk.substr(0, rest) == marker.substr(earlier)) {
      return rest;
    }
  }
  const std::size_t found = chunk.find(marker);
  return found == std::string_view::npos ? found : found + marker.size();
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
    return {};  // the server's prompt, shown, is the prompt
  }
  if (end_ == AnswerEnd::ok) {
    // Shown whole, the answer's own marker is the start of the prompt.
    return strips_ ? rules_.prompt : "> ";
  }
  return (last_passed_ == '\n' ? "" : "\n") + rules_.prompt;
}
