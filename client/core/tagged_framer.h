// IMAP's answers: the command goes out behind a tag of the client's, and the answer ends with the
// line that begins with the tag; "NO" or "BAD" after the tag makes an error answer. Counted bodies
// and dot blocks are taken whole, as in any answer judged line by line.
#pragma once

#include <string>

#include "client/core/counted_lines_framer.h"

class TaggedFramer : public CountedLinesFramer {
 public:
  explicit TaggedFramer(const FramerContext& context)
      : CountedLinesFramer(context), tag_(context.tag) {}

 private:
  LineJudge::Verdict verdict(std::string_view piece) override;

  const std::string& tag_;  // the tag and a blank
  std::string line_head_;   // the first bytes of the line in hand, as many as it needs
};
