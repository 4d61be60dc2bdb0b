// Judging where each chunk ends.
#include "client/core/chunk_end_framer.h"

// Judges every chunk as a whole by the markers and the line judge, and reports all of its bytes as
// taken. The markers keep a chunk only once it has been judged, on every way out of take.
ChunkEndFramer::ChunkEndFramer(const FramerContext& context)
    : rules_(context.rules), markers_(context.rules) {
  if (rules_.end_line != nullptr || rules_.error_line != nullptr) {
    lines_.emplace(rules_.end_line, rules_.error_line);
  }
}

Framed ChunkEndFramer::take(std::string_view chunk) {
  const auto ended = [&](AnswerEnd end, Framed::By by = Framed::By::rule) {
    markers_.keep(chunk);
    return Framed{chunk.size(), end, by};
  };
  // The line judge sees every chunk, whatever the markers say, to follow the lines.
  const LineJudge::Verdict line = lines_ ? lines_->take(chunk) : LineJudge::Verdict::none;
  // Errors are tried before ends, so a chunk that meets both kinds of rule is an error answer.
  if ((rules_.error_marker && markers_.end_with(chunk, *rules_.error_marker)) ||
      line == LineJudge::Verdict::error) {
    return ended(AnswerEnd::error);
  }
  if (!rules_.end_marker.empty() && markers_.end_with(chunk, rules_.end_marker)) {
    return ended(AnswerEnd::ok, Framed::By::marker);
  }
  if (line == LineJudge::Verdict::end) {
    return ended(AnswerEnd::ok);
  }
  // Either error rule, marker or line, turns this fallback off.
  const bool syntax_error_counts = !rules_.error_marker && rules_.error_line == nullptr;
  return ended(syntax_error_counts && chunk == syntax_error ? AnswerEnd::error : AnswerEnd::none);
}
