// How one shape of answer ends: a framer is fed the answer's bytes as they arrive and says how
// many of them are the answer's and whether it has ended, and how. A framer knows nothing of where
// the answer goes. No I/O here.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "client/core/answer_rules.h"
#include "client/core/error_match.h"
#include "client/core/line_pattern.h"

struct Framed {
  std::size_t taken;  // of the bytes fed, those that are the answer's
  AnswerEnd end = AnswerEnd::none;
  // What ended it, where the outputs treat it apart: its end marker, or the server's prompt,
  // which a file and quiet output do not get.
  enum class By : unsigned char { rule, marker, prompt } by = By::rule;
  // The reply rule whose prompt came after `taken` bytes: its reply goes out, and the rest of the
  // bytes are the answer's still. Negative: none.
  int reply = -1;
  bool opens_data = false;  // the answer ended with a line that opens data
};

// What a framer is made with. All of it outlives the framer.
struct FramerContext {
  const AnswerRules& rules;
  ErrorMatch& errors;      // the error match, for a framer that judges the answer's lines itself
  const std::string& tag;  // with the `tagged` shape: the tag and a blank
  // The prompts that the device draws again inside the answer, one at each help key in the
  // command, before the prompt that ends it: they are none of its end.
  std::size_t redraws = 0;
};

class Framer {
 public:
  virtual ~Framer() = default;

  // Takes the next bytes of the answer, never empty.
  virtual Framed take(std::string_view bytes) = 0;

  // How the answer ends when nothing more has arrived after what it took.
  virtual AnswerEnd nothing_more() { return AnswerEnd::none; }

  // The framer follows the answer's lines itself: the error match and the line that opens data
  // are its to find, among the lines it judges. Else they are found in all it took.
  virtual bool judges_lines() const { return false; }

  // Where the server's prompt ended the answer: the scan of its line, which what comes right
  // after it may go on matching. Null otherwise.
  virtual const PatternScan* ended_prompt() const { return nullptr; }

  // What the server broke of its protocol, which ends the run. Empty while nothing was.
  const std::string& protocol_error() const { return protocol_error_; }

 protected:
  std::string protocol_error_;
};

// The framer of `shape`'s answers.
std::unique_ptr<Framer> framer_of(Shape shape, const FramerContext& context);
