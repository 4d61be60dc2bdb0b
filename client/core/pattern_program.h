// A line pattern as a program of simple steps (a Thompson automaton): the ECMAScript forms that
// can be matched in time linear in the text, compiled once. Back-references and lookaround, which
// cannot, are refused with the reason. Bytes are matched as bytes. No I/O here.
#pragma once

#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PatternStep {
  enum class Kind : std::uint8_t {
    byte_set,           // takes one byte of `set`, then `next`
    fork,               // goes on at `next` and at `other` alike
    text_start,         // ^: holds before the first byte
    text_end,           // $: holds after the last byte
    word_boundary,      // \b
    not_word_boundary,  // \B
    found,              // the pattern has matched
  };
  Kind kind;
  std::uint32_t next = 0;
  std::uint32_t other = 0;
  std::uint32_t set = 0;  // byte_set: its index in PatternProgram::sets
};

struct PatternProgram {
  std::vector<PatternStep> steps;
  std::vector<std::bitset<256>> sets;
  std::uint32_t start = 0;
  bool word_tests = false;  // holds \b or \B, which look at the byte before
};

// The program of `text`, or nothing with `failure` saying why it is none.
std::optional<PatternProgram> compile_pattern(std::string_view text, std::string& failure);

// The bytes that \w takes, which \b looks at.
bool is_word_byte(unsigned char byte);
