// A pattern for a line, as --end-line and --error-line take it: the ECMAScript forms that can be
// judged in time linear in the line, searched for in it as grep does. A line is judged as its
// bytes come, however they are cut, with no byte held or read twice. No I/O here.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "client/core/pattern_automaton.h"

// Why a text is no line pattern: a fault of its syntax, or a form (a back-reference, lookaround)
// that cannot be judged in linear time.
class PatternError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

class LinePattern {
 public:
  // Throws PatternError when `text` is no line pattern.
  explicit LinePattern(std::string_view text);

  // True when the pattern is found in `line`.
  bool found_in(std::string_view line) const;

 private:
  friend class PatternScan;

  // Grows as the lines judged need its states, the same for every session that shares the
  // pattern; the client uses it from one thread.
  mutable PatternAutomaton automaton_;
};

// The search for a pattern in one line, fed the line's bytes as they arrive.
class PatternScan {
 public:
  // `pattern` must outlive the scan.
  explicit PatternScan(const LinePattern& pattern);

  // Takes the next bytes of the line.
  void take(std::string_view bytes);

  // True once no later byte of the line can change whether it matches, so that the rest of it
  // need not be taken.
  bool settled() const {
    return state_ == PatternAutomaton::found || state_ == PatternAutomaton::hopeless;
  }

  // Whether the pattern is found in the line, which has ended with the bytes taken.
  bool found() const;

  // A new line begins.
  void restart();

 private:
  PatternAutomaton* automaton_;
  PatternAutomaton::State state_ = PatternAutomaton::start;
  PatternAutomaton::Position position_;  // while the state is uncached
};
