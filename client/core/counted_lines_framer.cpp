// Line by line, bodies and blocks taken whole.
#include "client/core/counted_lines_framer.h"

CountedLinesFramer::CountedLinesFramer(const FramerContext& context) : errors_(context.errors) {
  const AnswerRules& rules = context.rules;
  if (rules.end_line != nullptr || rules.error_line != nullptr) {
    lines_.emplace(rules.end_line, rules.error_line);
  }
  if (!rules.counts.empty()) {
    counts_.emplace(rules.counts);
  }
  if (rules.dot_block != nullptr) {
    dots_.emplace(rules.dot_block, nullptr);
  }
  if (rules.data_reply != nullptr) {
    data_.emplace(rules.data_reply, nullptr);
  }
}

Framed CountedLinesFramer::take(std::string_view chunk) {
  std::size_t at = 0;
  while (at < chunk.size()) {
    AnswerEnd end = AnswerEnd::none;
    if (body_.skip(chunk, at, end)) {
      if (end != AnswerEnd::none) {
        return {at, end};
      }
      continue;
    }
    if (in_dots_) {
      in_dots_ = !dot_.ends(chunk, at);
      continue;
    }
    const std::size_t feed = chunk.find('\n', at);
    const std::size_t next = feed == std::string_view::npos ? chunk.size() : feed + 1;
    const std::string_view piece = chunk.substr(at, next - at);
    const LineJudge::Verdict line = verdict(piece);
    const bool opens_dots = dots_ && dots_->first(piece).verdict == LineJudge::Verdict::end;
    const bool continues = data_ && data_->first(piece).verdict == LineJudge::Verdict::end;
    if (counts_) {
      counts_->take(piece.substr(0, piece.size() - (feed == std::string_view::npos ? 0 : 1)));
    }
    errors_.take(piece);
    at = next;
    if (feed == std::string_view::npos) {
      break;
    }
    const std::optional<std::uint64_t> count =
        counts_ ? counts_->line_ended() : std::optional<std::uint64_t>();
    if (count && *count > most_counted_bytes) {
      protocol_error_ = body_too_large(*count);
      return {at};
    }
    if (count) {
      // A header that ends the answer, as an error too ("NO {5}"), ends it after its body.
      body_.begin(*count, line == LineJudge::Verdict::end     ? AnswerEnd::ok
                          : line == LineJudge::Verdict::error ? AnswerEnd::error
                                                              : AnswerEnd::none);
      continue;
    }
    if (line == LineJudge::Verdict::error) {
      return {at, AnswerEnd::error};
    }
    if (line == LineJudge::Verdict::end || continues) {
      // A last line that asks for data opens it, whether or not it ends the answer too (SMTP's
      // "354 ..." is a reply of its own).
      Framed framed{at, AnswerEnd::ok};
      framed.opens_data = continues;
      return framed;
    }
    in_dots_ = opens_dots;
  }
  return {chunk.size()};
}
