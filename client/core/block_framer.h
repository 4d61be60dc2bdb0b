// A status line that, unless it is an error line, a block follows up to a line "." (POP3's and
// NNTP's multi-line answers): a line "." inside the block is sent as "..", and shown so.
#pragma once

#include "client/core/dot_line.h"
#include "client/core/framer.h"
#include "client/core/line_judge.h"

class BlockFramer : public Framer {
 public:
  explicit BlockFramer(const FramerContext& context) : status_(nullptr, context.rules.error_line) {}
  Framed take(std::string_view chunk) override;

 private:
  LineJudge status_;       // of the status line
  bool in_block_ = false;  // past it
  DotLine dot_;
};
