// The states of a search, learnt as texts need them.
#include "client/core/pattern_automaton.h"

#include <algorithm>
#include <utility>

namespace {

// Enough for any pattern people write for a line; a pattern whose states grow past it (as
// (a|b)*a(a|b){20} does) is still judged in linear time, only more slowly.
constexpr std::size_t most_states = 2000;

}  // namespace

// Follows all ways a pattern can match at once, as a set of program steps, and numbers each
// distinct set as a state when a text first needs it. learn fills one move of the table, while
// step goes on from a position the table has no room for. Both rely on advance, which asks close
// for the steps that can take the byte.
PatternAutomaton::PatternAutomaton(PatternProgram program)
    : program_(std::move(program)), seen_(program_.steps.size(), 0) {
  Position later;
  later.at_start = false;
  starts_anywhere_ = false;
  // Tries a fresh start past the line's beginning in each case an assertion can tell apart: a word
  // byte or none before, and a word byte, another byte or the end after. With `^a` none gets
  // through, so starts_anywhere_ stays false.
  for (const bool after_word : {false, true}) {
    later.after_word = after_word;
    for (const int next_byte : {int{'a'}, int{' '}, -1}) {
      const bool matched = close(later, next_byte, takers_);
      starts_anywhere_ = starts_anywhere_ || matched || !takers_.empty();
    }
  }
  // Pushed in the order of their numbers, since a state indexes positions_, moves_ and at_end_;
  // each leads back to itself on any byte.
  for (const State settled : {found, hopeless}) {
    positions_.emplace_back();
    moves_.insert(moves_.end(), 256, settled);
    at_end_.push_back(settled == found ? 1 : 0);
  }
  known_state(Position{}, true);
}

PatternAutomaton::State PatternAutomaton::learn(State state, unsigned char byte) {
  Position to;
  // The position is read before known_state may grow positions_, which would leave a reference
  // into it dangling.
  State next_state = advance(positions_[state], byte, to);
  if (next_state == uncached) {
    next_state = known_state(to, true);
  }
  if (next_state != uncached) {
    moves_[static_cast<std::size_t>(state) * 256 + byte] = next_state;
  }
  return next_state;
}

PatternAutomaton::State PatternAutomaton::step(Position& from, unsigned char byte) {
  Position to;
  const State next_state = advance(from, byte, to);
  if (next_state != uncached) {
    return next_state;
  }
  from = std::move(to);
  // Adds no state, but a known position brings the scan back to the table.
  return known_state(from, false);
}

bool PatternAutomaton::matches_at_end(State state, const Position& position) {
  if (state == uncached) {
    return close(position, -1, takers_);
  }
  if (at_end_[state] < 0) {
    at_end_[state] = close(positions_[state], -1, takers_) ? 1 : 0;
  }
  return at_end_[state] == 1;
}

PatternAutomaton::State PatternAutomaton::advance(const Position& from, unsigned char byte,
                                                  Position& to) {
  // A match is seen one byte late: for `ab` in `abc`, it is the c that reaches the found step.
  if (close(from, byte, takers_)) {
    return found;
  }
  for (const std::uint32_t taker : takers_) {
    const PatternStep& step = program_.steps[taker];
    if (program_.sets[step.set].test(byte)) {
      to.steps.push_back(step.next);
    }
  }
  // Sorted and without duplicates, equal sets give equal keys: {7, 3, 7} and {3, 7} are one state.
  std::sort(to.steps.begin(), to.steps.end());
  to.steps.erase(std::unique(to.steps.begin(), to.steps.end()), to.steps.end());
  if (to.steps.empty() && !starts_anywhere_) {
    return hopeless;
  }
  to.at_start = false;
  // Stays false without word tests, where it would only split states that behave alike.
  to.after_word = program_.word_tests && is_word_byte(byte);
  return uncached;
}

bool PatternAutomaton::close(const Position& from, int next_byte,
                             std::vector<std::uint32_t>& takers) {
  takers.clear();
  // A new pass number saves clearing seen_; a step met twice in a pass is dropped, so loops of
  // forks end.
  ++pass_;
  stack_.assign(from.steps.rbegin(), from.steps.rend());
  // The program's start joins at every position, so a match may begin at any byte.
  stack_.push_back(program_.start);
  bool matched = false;
  while (!stack_.empty()) {
    const std::uint32_t at = stack_.back();
    stack_.pop_back();
    if (seen_[at] == pass_) {
      continue;
    }
    seen_[at] = pass_;
    const PatternStep& step = program_.steps[at];
    switch (step.kind) {
      case PatternStep::Kind::byte_set:
        takers.push_back(at);
        break;
      case PatternStep::Kind::fork:
        stack_.push_back(step.other);
        stack_.push_back(step.next);
        break;
      case PatternStep::Kind::found:
        matched = true;
        break;
      default:
        if (holds(step.kind, from, next_byte)) {
          stack_.push_back(step.next);
        }
        break;
    }
  }
  return matched;
}

bool PatternAutomaton::holds(PatternStep::Kind assertion, const Position& at, int next_byte) const {
  const bool word_next = next_byte >= 0 && is_word_byte(static_cast<unsigned char>(next_byte));
  switch (assertion) {
    case PatternStep::Kind::text_start:
      return at.at_start;
    case PatternStep::Kind::text_end:
      return next_byte < 0;
    case PatternStep::Kind::word_boundary:
      return at.after_word != word_next;
    case PatternStep::Kind::not_word_boundary:
      return at.after_word == word_next;
    default:
      return false;
  }
}

// The state that stands for `position`; with `add`, a new one while there is room.
PatternAutomaton::State PatternAutomaton::known_state(const Position& position, bool add) {
  std::string key = key_of(position);
  const auto known = states_.find(key);
  if (known != states_.end()) {
    return known->second;
  }
  // The limit counts the two settled states too, so moves_ stops at 2000 * 256 = 512,000 entries.
  if (!add || positions_.size() >= most_states) {
    return uncached;
  }
  const State state = static_cast<State>(positions_.size());
  positions_.push_back(position);
  moves_.insert(moves_.end(), 256, unknown);
  at_end_.push_back(-1);
  states_.emplace(std::move(key), state);
  return state;
}

// One byte of flags, then each step at a fixed width, so only equal positions share a key.
std::string PatternAutomaton::key_of(const Position& position) {
  std::string key;
  key.reserve(position.steps.size() * 4 + 1);
  key.push_back(static_cast<char>((position.at_start ? 1 : 0) | (position.after_word ? 2 : 0)));
  for (const std::uint32_t step : position.steps) {
    key.append(reinterpret_cast<const char*>(&step), sizeof step);
  }
  return key;
}
