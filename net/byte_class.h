// The byte classes that the system's parsers share. They are fixed, whatever the locale of the
// machine: a text means the same everywhere.
#pragma once

#include <string_view>

inline constexpr bool is_decimal_digit(char c) {
  return c >= '0' && c <= '9';
}

// Space, horizontal tab, line feed, vertical tab, form feed and carriage return.
inline constexpr bool is_whitespace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

inline constexpr bool is_ascii_letter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of a hex digit, 0 to 15; -1 when `c` is none.
inline constexpr int hex_digit_value(char c) {
  if (is_decimal_digit(c)) {
    return c - '0';
  }
  if ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')) {
    return (c | 0x20) - 'a' + 10;
  }
  return -1;
}

inline constexpr bool is_printable_ascii(char c) {
  return c >= 0x20 && c <= 0x7e;
}

// True when every byte of `text` is a decimal digit; the empty text is all digits.
inline constexpr bool all_decimal_digits(std::string_view text) {
  for (const char c : text) {
    if (!is_decimal_digit(c)) {
      return false;
    }
  }
  return true;
}

// The text of a received chunk: its bytes up to the first zero byte, where text ends.
inline constexpr std::string_view chunk_text(std::string_view received) {
  return received.substr(0, received.find('\0'));
}
