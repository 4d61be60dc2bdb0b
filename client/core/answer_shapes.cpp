// The ends of framed answers, judged as if each byte came alone: the first byte after which a rule
// holds ends the answer, whatever the chunks. The end rules, the prompt, and each shape of answer.
#include "client/core/answer.h"

#include <algorithm>
#include <string>
#include <utility>

namespace {

// A count too long to read whole is not given as a number it is not.
std::string too_large(std::uint64_t count) {
  if (count == ~std::uint64_t{0}) {
    return "The server announced a body of more than 1 GiB.";
  }
  return "The server announced a body of " + std::to_string(count) + " bytes, more than 1 GiB.";
}

constexpr std::pair<std::string_view, Shape> shape_names[] = {
    {"line", Shape::line},   {"none", Shape::none}, {"closed", Shape::closed},
    {"block", Shape::block}, {"resp", Shape::resp}, {"tagged", Shape::tagged}};

// True when `word`, the start of a tagged line after its tag, is the status `name` in any case,
// followed by a blank or the line's end ("a1 NO\r\n" as well as "a1 no such mailbox").
bool is_status(std::string_view word, std::string_view name) {
  if (word.size() < name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((word[i] & ~0x20) != name[i]) {
      return false;
    }
  }
  return word.size() == name.size() || word[name.size()] == ' ' || word[name.size()] == '\r' ||
         word[name.size()] == '\n';
}

}  // namespace

std::string_view shape_name(Shape shape) {
  for (const auto& [name, named] : shape_names) {
    if (named == shape) {
      return name;
    }
  }
  return "line";
}

std::optional<Shape> shape_named(std::string_view name) {
  for (const auto& [text, shape] : shape_names) {
    if (text == name) {
      return shape;
    }
  }
  return std::nullopt;
}

// The first byte after which a rule holds ends the answer there. Where two rules hold at the same
// byte the error wins, as where a chunk ends.
AnswerEnd Answer::judge_exactly(std::string_view whole, bool& by_marker, std::size_t& used) {
  // A prompt that is answered comes first: the bytes after it are judged once its reply is sent.
  const std::size_t none = std::string_view::npos;
  int rule = -1;
  const std::size_t reply_at = first_reply(whole, rule);
  const std::string_view chunk = whole.substr(0, reply_at);
  const LineJudge::First line =
      lines_ ? lines_->first(chunk) : LineJudge::First{LineJudge::Verdict::none, chunk.size()};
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
    if (reply_at != none) {
      answered(rule, reply_at, used);
    }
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

// The answer has come to the prompt of reply rule `rule`, after `at` bytes of the chunk: answered,
// the prompt is no line of the answer's, and what follows is judged anew.
void Answer::answered(int rule, std::size_t at, std::size_t& used) {
  used = at;
  reply_ = rule;
  if (prompt_) {
    prompt_->restart();
  }
  for (PatternScan& scan : replies_) {
    scan.restart();
  }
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

// Where the line in hand, not yet ended, first matches a reply rule's prompt, judged as the
// prompt is: after that byte, with the rule in `rule`.
std::size_t Answer::first_reply(std::string_view chunk, int& rule) {
  if (replies_.empty()) {
    return std::string_view::npos;
  }
  for (std::size_t at = 0; at < chunk.size(); ++at) {
    for (std::size_t i = 0; i < replies_.size(); ++i) {
      if (chunk[at] == '\n' || chunk[at] == '\r') {
        replies_[i].restart();
        continue;
      }
      replies_[i].take(chunk.substr(at, 1));
      if (replies_[i].found()) {
        rule = static_cast<int>(i);
        return at + 1;
      }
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
  while (at < chunk.size()) {
    if (dot_line_ends(chunk, at)) {
      used = at;
      return AnswerEnd::ok;
    }
  }
  return AnswerEnd::none;
}

// Takes the bytes from `at` up to the next line feed, or all there are: true when a line "."
// (".\r") has ended there, `at` then just after it. Only a line's first bytes can make it one, so
// the rest of a line is found with a search for its line feed.
bool Answer::dot_line_ends(std::string_view chunk, std::size_t& at) {
  const std::size_t feed = chunk.find('\n', at);
  const std::size_t end = feed == std::string_view::npos ? chunk.size() : feed;
  for (; at < end && block_line_ < 3; ++at, ++block_line_) {
    if (block_line_ < 2) {
      block_start_[block_line_] = chunk[at];
    }
  }
  if (feed == std::string_view::npos) {
    at = chunk.size();
    return false;
  }
  const bool dot = (block_line_ == 1 && block_start_[0] == '.') ||
                   (block_line_ == 2 && block_start_[0] == '.' && block_start_[1] == '\r');
  block_line_ = 0;
  at = feed + 1;
  return dot;
}

// Line by line, as judge_exactly judges end lines, but that a header line's body is taken whole and
// unjudged, and so are the lines of a dot block up to its line ".": their bytes may hold
// anything, an end line too.
AnswerEnd Answer::judge_lines(std::string_view chunk, std::size_t& used) {
  std::size_t at = 0;
  const auto taken_up_to_here = [&](AnswerEnd end) {
    used = at;
    size_ += at;
    return end;
  };
  while (at < chunk.size()) {
    AnswerEnd end = AnswerEnd::none;
    if (skip_body(chunk, at, end)) {
      if (end != AnswerEnd::none) {
        return taken_up_to_here(end);
      }
      continue;
    }
    if (in_dots_) {
      in_dots_ = !dot_line_ends(chunk, at);
      continue;
    }
    const std::size_t feed = chunk.find('\n', at);
    const std::size_t next = feed == std::string_view::npos ? chunk.size() : feed + 1;
    const std::string_view piece = chunk.substr(at, next - at);
    const LineJudge::Verdict verdict =
        shape_ == Shape::tagged ? tagged_verdict(piece) : lines_->first(piece).verdict;
    const bool opens_dots = dots_ && dots_->first(piece).verdict == LineJudge::Verdict::end;
    // A continuation (IMAP's "+ Ready") ends what came of the answer so far: its command's data
    // goes out now, and the answer goes on after it.
    const bool continues = data_ && data_->first(piece).verdict == LineJudge::Verdict::end;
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
    if (count && *count > most_counted_bytes) {
      protocol_error_ = too_large(*count);
      return taken_up_to_here(AnswerEnd::none);
    }
    if (count) {
      // A header that ends the answer, as an error too ("NO {5}"), ends it after its body.
      body_left_ = *count;
      after_body_ = true;
      after_body_end_ = verdict == LineJudge::Verdict::end     ? AnswerEnd::ok
                        : verdict == LineJudge::Verdict::error ? AnswerEnd::error
                                                               : AnswerEnd::none;
      continue;
    }
    if (verdict == LineJudge::Verdict::error) {
      return taken_up_to_here(AnswerEnd::error);
    }
    if (verdict == LineJudge::Verdict::end || continues) {
      // A last line that asks for data opens it, whether or not it ends the answer too (SMTP's
      // "354 ..." is a reply of its own).
      opens_data_ = continues;
      return taken_up_to_here(AnswerEnd::ok);
    }
    in_dots_ = opens_dots;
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
    case RespJudge::Verdict::unended_bulk:
      protocol_error_ = "The server sent a bulk string with no CR LF after its bytes.";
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
  return is_status(word, "NO") || is_status(word, "BAD") ? LineJudge::Verdict::error
                                                         : LineJudge::Verdict::end;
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
