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

LinePattern::LinePattern(std::string_view text) : automaton_(compiled(text)) {}

bool LinePattern::found_in(std::string_view line) const {
  PatternScan scan(*this);
  scan.take(line);
  return scan.found();
}

PatternScan::PatternScan(const LinePattern& pattern) : automaton_(&pattern.automaton_) {}

void PatternScan::take(std::string_view bytes) {
  PatternAutomaton& automaton = *automaton_;
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = at + bytes.size();
  while (at != end && !settled()) {
    if (state_ == PatternAutomaton::uncached) {
      state_ = automaton.step(position_, *at++);
      continue;
    }
    // One look-up a byte while the states are known: every state that is not an ordinary one
    // (found, hopeless, uncached) is below the start.
    PatternAutomaton::State state = state_;
    PatternAutomaton::State next = state;
    while (at != end && (next = automaton.next(state, *at)) >= PatternAutomaton::start) {
      state = next;
      ++at;
    }
    if (at == end) {
      state_ = state;
    } else if (next == PatternAutomaton::uncached) {
      position_ = automaton.position_of(state);
      state_ = automaton.step(position_, *at++);
    } else {
      state_ = next;  // settled
    }
  }
}

bool PatternScan::found() const {
  return automaton_->matches_at_end(state_, position_);
}

void PatternScan::restart() {
  state_ = PatternAutomaton::start;
  position_ = {};
}
