// JSON Lines in front of a session's outputs.
#include "client/output/json_lines.h"

void JsonLines::show_unclaimed(std::string_view text) {
  records_.unclaimed(text);
  put_whole();
}

void JsonLines::show_event(std::string_view line) {
  records_.event(line);
  put_whole();
}

void JsonLines::record_unsolicited(std::string_view text) {
  records_.unsolicited(text);
  put_whole();
}

void JsonLines::record_ends(AnswerOutcome outcome, std::string_view failure, std::uint64_t bytes) {
  records_.end(outcome_name(outcome), failure, bytes);
  put_whole();
}

void JsonLines::target_failure(AnswerOutcome outcome, std::string_view message) {
  records_.target_failure(outcome_name(outcome), message);
  put_whole();
}

// An answer's object once it has ended, an object of its own at once between answers.
void JsonLines::put_whole() {
  if (whole_ != nullptr && !records_.open()) {
    whole_->put(gathered_->text());
    gathered_->text().clear();
  }
}
