// Scanning for prompts.
#include "client/core/prompt_scan.h"

PromptScan::PromptScan(const AnswerRules& rules, std::size_t redraws) : redraws_(redraws) {
  if (rules.prompt_line != nullptr) {
    prompt_.emplace(*rules.prompt_line);
  }
  for (const ReplyRule& rule : rules.replies) {
    replies_.emplace_back(*rule.prompt);
  }
}

std::size_t PromptScan::first_prompt(std::string_view chunk) {
  if (!prompt_) {
    return std::string_view::npos;
  }
  for (std::size_t at = 0; at < chunk.size(); ++at) {
    if (chunk[at] == '\n' || chunk[at] == '\r') {
      prompt_->restart();
      in_redraw_ = false;
      continue;
    }
    if (in_redraw_) {
      continue;  // the line given back behind the prompt drawn again
    }
    prompt_->take(chunk.substr(at, 1));
    if (prompt_->found()) {
      if (redraws_ == 0) {
        return at + 1;
      }
      --redraws_;
      in_redraw_ = true;
    }
  }
  return std::string_view::npos;
}

std::size_t PromptScan::first_reply(std::string_view chunk, int& rule) {
  if (replies_.empty()) {
    return std::string_view::npos;
  }
  for (std::size_t at = 0; at < chunk.size(); ++at) {
    for (std::size_t i = 0; i < replies_.size(); ++i) {
      if (chunk[at] == '\n' || chunk[at] == '\r') {
        replies_[i].restart();
        continue;
      }
      replies_[i].take(chunk.substr(at, 1));
      if (replies_[i].found()) {
        rule = static_cast<int>(i);
        return at + 1;
      }
    }
  }
  return std::string_view::npos;
}

void PromptScan::restart() {
  if (prompt_) {
    prompt_->restart();
  }
  for (PatternScan& scan : replies_) {
    scan.restart();
  }
}
