// Integer expressions with C's operators and precedence, on unsigned 64-bit values that wrap.
#pragma once

#include <cstdint>
#include <string_view>

struct Evaluation {
  enum class Outcome { value, syntax_error, division_by_zero } outcome;
  std::uint64_t value;
};

// Evaluates `text`: numbers in any notation of parse_number, the binary operators
// * / % + - << >> & ^ |, the unary - ~ +, and parentheses. A shift by 64 or more gives 0.
Evaluation evaluate(std::string_view text);
