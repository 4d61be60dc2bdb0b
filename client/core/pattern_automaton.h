// The states that a search for a pattern passes through, each the set of steps of its program
// that are alive, built the first time a text needs them and kept for every later text: a byte
// then costs one look-up, and never more than one pass over the program. Past a bound on the
// states kept, a search goes on from steps it holds itself, still in time linear in the text.
// The search is unanchored, as grep's: a match may begin at any byte. One thread uses it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "client/core/pattern_program.h"

class PatternAutomaton {
 public:
  explicit PatternAutomaton(PatternProgram program);

  // Where a search stands between two bytes.
  struct Position {
    std::vector<std::uint32_t> steps;  // the steps it goes on at, in order, each once
    bool at_start = true;              // no byte has been taken
    bool after_word = false;           // the byte before is a \w byte (only with \b or \B)
  };

  using State = std::int32_t;
  static constexpr State found = 0;      // the pattern has matched: so it stays
  static constexpr State hopeless = 1;   // no later byte can make it match
  static constexpr State uncached = -1;  // past the bound: the search holds its own Position
  static constexpr State start = 2;

  // The state after `byte`, or uncached when it is new and no more are kept.
  State next(State state, unsigned char byte) {
    const State known = moves_[static_cast<std::size_t>(state) * 256 + byte];
    return known != unknown ? known : learn(state, byte);
  }

  const Position& position_of(State state) const { return positions_[state]; }

  // The slow way, for a search past the bound: where `from` goes with `byte`, and the state
  // that stands for it when there is one.
  State step(Position& from, unsigned char byte);

  // Whether the text ends matched, standing at `state` or, for uncached, at `position`.
  bool matches_at_end(State state, const Position& position);

 private:
  static constexpr State unknown = -2;

  State learn(State state, unsigned char byte);
  // Where `from` goes with `byte`: found, hopeless, or a new Position in `to` (uncached).
  State advance(const Position& from, unsigned char byte, Position& to);
  // The steps that take a byte, reached from `from` and the start without taking one, in the
  // context of the bytes around; true when the pattern matches right there.
  bool close(const Position& from, int next_byte, std::vector<std::uint32_t>& takers);
  bool holds(PatternStep::Kind assertion, const Position& at, int next_byte) const;
  State known_state(const Position& position, bool add);
  static std::string key_of(const Position& position);

  PatternProgram program_;
  bool starts_anywhere_;  // a match may begin past the first byte: no ^ bars the way
  std::vector<Position> positions_;
  std::vector<State> moves_;         // 256 a state
  std::vector<std::int8_t> at_end_;  // a state's end: -1 not known yet, else 0 or 1
  std::unordered_map<std::string, State> states_;
  std::vector<std::uint32_t> seen_;  // the pass each step was last reached in
  std::uint32_t pass_ = 0;
  std::vector<std::uint32_t> stack_, takers_;
};
