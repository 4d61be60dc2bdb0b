// Redis's answers.
#include "client/core/resp_framer.h"

#include <string>

#include "client/core/counted_body.h"

Framed RespFramer::take(std::string_view chunk) {
  const RespJudge::Step step = judge_.take(chunk);
  switch (step.verdict) {
    case RespJudge::Verdict::end:
      return {step.taken, AnswerEnd::ok};
    case RespJudge::Verdict::error:
      return {step.taken, AnswerEnd::error};
    case RespJudge::Verdict::too_large:
      protocol_error_ = body_too_large(judge_.count());
      break;
    case RespJudge::Verdict::unended_bulk:
      protocol_error_ = "The server sent a bulk string with no CR LF after its bytes.";
      break;
    case RespJudge::Verdict::too_deep:
      protocol_error_ = "The server nested its answer more than " +
                        std::to_string(RespJudge::most_depth) + " deep.";
      break;
    case RespJudge::Verdict::none:
      break;
  }
  return {step.taken};
}
