// The plain framing: an answer ends where a chunk ends with the end marker, or with an end line;
// it is an error answer where it ends with the error marker or an error line, or is the chunk
// "Syntax error" alone. All of a chunk is the answer's. The end is judged on all that has arrived
// of the answer, not on one chunk alone.
#pragma once

#include <optional>

#include "client/core/end_markers.h"
#include "client/core/framer.h"
#include "client/core/line_judge.h"

class ChunkEndFramer : public Framer {
 public:
  explicit ChunkEndFramer(const FramerContext& context);
  Framed take(std::string_view chunk) override;

 private:
  const AnswerRules& rules_;
  EndMarkers markers_;
  std::optional<LineJudge> lines_;  // with line patterns
};
