// Line patterns, and the search for one in a line as it arrives.
#include "client/core/line_pattern.h"

namespace {

PatternProgram compiled(std::string_view text) {
  std::string failure;
  std::optional<PatternProgram> program = compile_pattern(text, failure);
  if (!program) {
    throw PatternError(failure);
  }
  return std::move(*program);
}

}  // namespace

LinePattern::LinePattern(std::string_view text) : text_(text), automaton_(compiled(text)) {}

bool LinePattern::found_in(std::string_view line) const {
  PatternScan scan(*this);
  scan.take(line);
  return scan.found();
}

PatternScan::PatternScan(const LinePattern& pattern) : automaton_(&pattern.automaton_) {}

void PatternScan::take(std::string_view bytes) {
  PatternAutomaton& automaton = *automaton_;
  for (const char c : bytes) {
    if (settled()) {
      return;
    }
    const auto byte = static_cast<unsigned char>(c);
    if (state_ == PatternAutomaton::uncached) {
      state_ = automaton.step(position_, byte);
      continue;
    }
    const PatternAutomaton::State next = automaton.next(state_, byte);
    if (next == PatternAutomaton::uncached) {
      position_ = automaton.position_of(state_);
      state_ = automaton.step(position_, byte);
      continue;
    }
    state_ = next;
  }
}

bool PatternScan::found() const {
  return automaton_->matches_at_end(state_, position_);
}

void PatternScan::restart() {
  state_ = PatternAutomaton::start;
  position_ = {};
}
