// The prompts inside an answer: the server's own, which ends it, and those the client answers
// (a pager's "--More--", a login's "Password: "). Each is judged at every byte, as if each came
// alone, on what a terminal shows of the line in hand: what follows its last line feed or
// carriage return, since a console redraws its prompt after one ("\r> ").
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "client/core/answer_rules.h"
#include "client/core/line_pattern.h"

class PromptScan {
 public:
  // `rules` must outlive the scan. The first `redraws` prompts are passed over: the device draws
  // its prompt again there, with the line it was given, and the answer goes on.
  explicit PromptScan(const AnswerRules& rules, std::size_t redraws = 0);

  // Where the line in hand first matches the prompt: after that byte; npos when it does not.
  std::size_t first_prompt(std::string_view chunk);

  // Where the line in hand first matches a reply rule's prompt: after that byte, with the rule
  // in `rule`; npos when it does not.
  std::size_t first_reply(std::string_view chunk, int& rule);

  // A prompt was answered: what follows is judged anew.
  void restart();

  // The scan of the server's prompt, as it stands; null without a prompt line.
  const PatternScan* prompt() const { return prompt_ ? &*prompt_ : nullptr; }

 private:
  std::optional<PatternScan> prompt_;  // with a prompt line
  std::size_t redraws_;
  bool in_redraw_ = false;            // the line in hand is a prompt drawn again
  std::vector<PatternScan> replies_;  // with each reply rule
};
