// An answer of one line, whatever it says, up to its line feed: the answer to a protocol's
// commands that answer so, where others answer otherwise. An error line (--error-line) makes it
// an error answer.
#pragma once

#include "client/core/framer.h"
#include "client/core/line_judge.h"

class OneLineFramer : public Framer {
 public:
  explicit OneLineFramer(const FramerContext& context) : line_(nullptr, context.rules.error_line) {}
  Framed take(std::string_view chunk) override {
    const std::size_t feed = chunk.find('\n');
    const std::string_view line =
        feed == std::string_view::npos ? chunk : chunk.substr(0, feed + 1);
    const bool error = line_.first(line).verdict == LineJudge::Verdict::error;
    if (feed == std::string_view::npos) {
      return {chunk.size()};
    }
    return {line.size(), error ? AnswerEnd::error : AnswerEnd::ok};
  }

 private:
  LineJudge line_;
};
