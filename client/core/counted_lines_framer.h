// An answer judged line by line, as the end rules judge end lines, but that a header line's body
// counted in bytes is taken whole and unjudged, and so are the lines of a dot block up to its line
// ".": their bytes may hold anything, an end line too. A line that opens data (IMAP's
// continuation "+ Ready") ends what came of the answer so far: its command's data goes out, and
// the answer goes on after it.
#pragma once

#include <optional>

#include "client/core/count_lines.h"
#include "client/core/counted_body.h"
#include "client/core/dot_line.h"
#include "client/core/framer.h"
#include "client/core/line_judge.h"

class CountedLinesFramer : public Framer {
 public:
  explicit CountedLinesFramer(const FramerContext& context);
  Framed take(std::string_view chunk) override;
  bool judges_lines() const override { return true; }

 protected:
  // The verdict on `piece`, the next bytes of the line in hand, up to its line feed if it has
  // come: by the end and error lines.
  virtual LineJudge::Verdict verdict(std::string_view piece) {
    return lines_->first(piece).verdict;
  }

 private:
  ErrorMatch& errors_;
  std::optional<LineJudge> lines_;    // with line patterns
  std::optional<CountLines> counts_;  // with count rules
  std::optional<LineJudge> dots_;     // with dot blocks: what opens one
  std::optional<LineJudge> data_;     // with a data reply
  bool in_dots_ = false;              // in a dot block
  DotLine dot_;
  CountedBody body_;
};
