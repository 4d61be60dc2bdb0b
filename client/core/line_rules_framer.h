// The end rules judged as if each byte came alone: the first byte after which the end marker,
// the error marker, an end or error line, or the server's prompt holds ends the answer there,
// whatever the chunks, and the bytes after it are not the answer's. Where two hold at the same
// byte the error wins, as where a chunk ends. A prompt that the client answers comes first: the
// bytes after it are judged once its reply has gone.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "client/core/end_markers.h"
#include "client/core/framer.h"
#include "client/core/line_judge.h"
#include "client/core/prompt_scan.h"

class LineRulesFramer : public Framer {
 public:
  explicit LineRulesFramer(const FramerContext& context);
  Framed take(std::string_view whole) override;
  // "Syntax error" is an answer of its own where it is all of the answer and nothing has come
  // after it: a chunk boundary inside a longer answer cannot make one.
  AnswerEnd nothing_more() override;
  const PatternScan* ended_prompt() const override { return prompts_.prompt(); }

 private:
  const AnswerRules& rules_;
  EndMarkers markers_;
  std::optional<LineJudge> lines_;  // with line patterns
  PromptScan prompts_;
  std::size_t size_ = 0;  // of the answer so far
  std::string head_;      // its first bytes, as many as "Syntax error" has
};
