// The end rules, at every byte.
#include "client/core/line_rules_framer.h"

#include <algorithm>

LineRulesFramer::LineRulesFramer(const FramerContext& context)
    : rules_(context.rules), markers_(context.rules), prompts_(context.rules, context.redraws) {
  if (rules_.end_line != nullptr || rules_.error_line != nullptr) {
    lines_.emplace(rules_.end_line, rules_.error_line);
  }
}

Framed LineRulesFramer::take(std::string_view whole) {
  constexpr std::size_t none = std::string_view::npos;
  int rule = -1;
  const std::size_t reply_at = prompts_.first_reply(whole, rule);
  const std::string_view chunk = whole.substr(0, reply_at);
  const LineJudge::First line =
      lines_ ? lines_->first(chunk) : LineJudge::First{LineJudge::Verdict::none, chunk.size()};
  const std::size_t error_at =
      rules_.error_marker ? markers_.first_end(chunk, *rules_.error_marker) : none;
  const std::size_t end_at = markers_.first_end(chunk, rules_.end_marker);
  const std::size_t line_at = line.verdict != LineJudge::Verdict::none ? line.taken : none;
  const std::size_t prompt_at = prompts_.first_prompt(chunk);
  const std::size_t at = std::min({error_at, end_at, line_at, prompt_at});
  if (at == none) {
    if (head_.size() < syntax_error.size()) {
      head_.append(chunk.substr(0, syntax_error.size() - head_.size()));
    }
    size_ += chunk.size();
    markers_.keep(chunk);
    if (reply_at == none) {
      return {whole.size()};
    }
    // Answered, the prompt is no line of the answer's, and what follows is judged anew: a
    // challenge that is a whole line (SMTP's "334 ...") ends no answer as an end line.
    prompts_.restart();
    if (lines_) {
      lines_->drop_line();
    }
    Framed framed{reply_at};
    framed.reply = rule;
    return framed;
  }
  markers_.keep(chunk.substr(0, at));
  const bool error = at == error_at || (at == line_at && line.verdict == LineJudge::Verdict::error);
  return {at, error ? AnswerEnd::error : AnswerEnd::ok,
          // The prompt, shown as the prompt, takes in a marker that ends with it.
          at == prompt_at ? Framed::By::prompt
          : at == end_at  ? Framed::By::marker
                          : Framed::By::rule};
}

AnswerEnd LineRulesFramer::nothing_more() {
  const bool syntax_error_counts = !rules_.error_marker && rules_.error_line == nullptr;
  return syntax_error_counts && size_ == syntax_error.size() && head_ == syntax_error
             ? AnswerEnd::error
             : AnswerEnd::none;
}
