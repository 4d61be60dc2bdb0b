// A status line, then a block.
#include "client/core/block_framer.h"

// Judges the status line first, then looks for the dot line from the byte after its feed. The
// in_block_ flag lasts between calls, so later chunks go straight to the block.
Framed BlockFramer::take(std::string_view chunk) {
  std::size_t at = 0;
  if (!in_block_) {
    const std::size_t feed = chunk.find('\n');
    const std::string_view status_bytes =
        feed == std::string_view::npos ? chunk : chunk.substr(0, feed + 1);
    if (status_.first(status_bytes).verdict == LineJudge::Verdict::error) {
      return {status_bytes.size(), AnswerEnd::error};
    }
    if (feed == std::string_view::npos) {
      return {chunk.size()};
    }
    in_block_ = true;
    at = feed + 1;
  }
  while (at < chunk.size()) {
    if (dot_.ends(chunk, at)) {
      return {at, AnswerEnd::ok};
    }
  }
  return {chunk.size()};
}
