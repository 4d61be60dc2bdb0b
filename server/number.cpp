// Reading numbers in the three notations.
#include "server/number.h"

#include "net/byte_class.h"

std::optional<std::uint64_t> parse_number(std::string_view text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    return std::nullopt;
  }
  unsigned base = 10;
  const char prefix = text.size() > 2 && text[0] == '0' ? static_cast<char>(text[1] | 0x20) : '\0';
  if (prefix == 'x') {
    base = 16;
    text.remove_prefix(2);
  } else if (text.back() == 'h' || text.back() == 'H') {
    base = 16;
    text.remove_suffix(1);
  } else if (prefix == 'b' || prefix == 'o') {
    // The prefixes the server prints in radix 2 and 8, so that what it reports reads back.
    base = prefix == 'b' ? 2 : 8;
    text.remove_prefix(2);
  }
  std::uint64_t value = 0;
  for (const char c : text) {
    const auto digit = static_cast<unsigned>(hex_digit_value(c));
    if (digit >= base || value > (UINT64_MAX - digit) / base) {
      return std::nullopt;
    }
    value = value * base + digit;
  }
  return value;
}
