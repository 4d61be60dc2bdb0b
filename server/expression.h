// Integer expressions with C's operators and precedence, on unsigned 64-bit values that wrap.
#pragma once

#include <cstdint>
#include <string_view>

struct Evaluation {
  enum class Outcome { value, syntax_error, division_by_zero } outcome;
  std::uint64_t value;
};

// How deep parentheses and unary operators may nest.
constexpr int max_nesting = 200;

// Evaluates `text`: numbers in any notation of parse_number, the binary operators
// * / % + - << >> & ^ |, shl and shr (as << and >>, in any case), the unary - ~ +, and
// parentheses. A shift by 64 or more gives 0. Nesting deeper than max_nesting is a syntax error,
// and so is a text that is no expression, even where a part of it divides by zero.
Evaluation evaluate(std::string_view text);
