// The values the options take, read from their texts: numbers, seconds, markers with escapes,
// FIELD=REGEX and the like. Each gives nothing for a text that breaks its rule. No I/O here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/answer.h"
#include "client/core/time_limit.h"

// The value of a port text of digits (the empty text is 0); nothing when it does not fit a signed
// 32-bit integer.
std::optional<int> port_number(std::string_view port_text);

// Seconds with a fraction, greater than 0 and at most 999999999, kept as written for messages.
std::optional<TimeLimit> seconds(std::string_view text);

// A whole number of at most 18 digits.
std::optional<std::uint64_t> count(std::string_view text);

// A text with its escapes resolved: \r, \n, \t, \\ and \xHH. Nothing when it is empty or holds
// another backslash. (A marker may hold a zero byte only with --binary, which the command line's
// rules check.)
std::optional<std::string> marker(std::string_view text);

// A key as the terminal sends it: "^X" for a control key (^] is 0x1d, ^? is 0x7f), one printable
// character, or "none" for no key at all (0).
std::optional<char> key_of(std::string_view text);
// Keys, each a printable character other than a blank, or "none" for none (empty).
std::optional<std::string> keys_of(std::string_view text);

// "none", "lf", "crlf", "cr", or any text with the escapes of a marker.
std::optional<std::string> line_end(std::string_view text);

// One of N parts of a hosts file: the targets at places K, K + N, K + 2N ... (counted from 1).
struct Shard {
  std::uint64_t part = 1;
  std::uint64_t parts = 1;
};
// K/N with 1 <= K <= N.
std::optional<Shard> shard(std::string_view text);

// FIELD=REGEX: a field's number (1 the first, -1 the last; never 0), then a pattern's text.
struct FieldRule {
  int field;
  std::string_view pattern;
};
std::optional<FieldRule> field_rule(std::string_view text);

// REGEX=TEXT: the text begins after the last "=", and takes the escapes of a marker, empty
// included, but no zero byte; a "\c" at its end sends it with no line end, a keypress.
struct ReplyRuleText {
  std::string_view prompt;
  std::string text;
  bool line_end;
};
std::optional<ReplyRuleText> reply_rule(std::string_view text);

// SHAPE=REGEX: the shape's name ends at the first "=", since none holds one.
struct ShapeRuleText {
  Shape shape;
  std::string_view pattern;
};
std::optional<ShapeRuleText> shape_rule(std::string_view text);
