// Reading JSON strings and flat objects, apart from the writer under test.
#include "tests/support/json_reading.h"

#include <cstdint>

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

std::optional<std::uint32_t> four_hex(std::string_view text, std::size_t at) {
  if (at + 4 > text.size()) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int digit = hex_value(text[i]);
    if (digit < 0) {
      return std::nullopt;
    }
    value = value * 16 + static_cast<std::uint32_t>(digit);
  }
  return value;
}

void append_utf8(std::uint32_t code, std::string& out) {
  // From 0x80 on, the lead byte takes the high bits and each byte after it six more: 0xe9 becomes
  // 0xc3 0xa9.
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// The length of the valid UTF-8 character at `at`, by the standard's table; 0 when none.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  // Past the end this gives 0, which lies in no range for a following byte, so a character cut off
  // by the end of the text is refused.
  const auto b = [&](std::size_t i) {
    return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0;
  };
  const unsigned char c = b(0);
  const auto in = [](unsigned char v, unsigned char low, unsigned char high) {
    return v >= low && v <= high;
  };
  if (c < 0x80) {
    return 1;
  }
  if (in(c, 0xc2, 0xdf)) {
    return in(b(1), 0x80, 0xbf) ? 2 : 0;
  }
  // The narrower second byte after 0xe0, and after 0xf0 below, shuts out overlong forms.
  if (c == 0xe0) {
    return in(b(1), 0xa0, 0xbf) && in(b(2), 0x80, 0xbf) ? 3 : 0;
  }
  if (in(c, 0xe1, 0xec) || in(c, 0xee, 0xef)) {
    return in(b(1), 0x80, 0xbf) && in(b(2), 0x80, 0xbf) ? 3 : 0;
  }
  // After 0xed, a second byte above 0x9f would encode a surrogate (0xd800 to 0xdfff).
  if (c == 0xed) {
    return in(b(1), 0x80, 0x9f) && in(b(2), 0x80, 0xbf) ? 3 : 0;
  }
  if (c == 0xf0) {
    return in(b(1), 0x90, 0xbf) && in(b(2), 0x80, 0xbf) && in(b(3), 0x80, 0xbf) ? 4 : 0;
  }
  if (in(c, 0xf1, 0xf3)) {
    return in(b(1), 0x80, 0xbf) && in(b(2), 0x80, 0xbf) && in(b(3), 0x80, 0xbf) ? 4 : 0;
  }
  // A second byte of at most 0x8f keeps the character within 0x10ffff.
  if (c == 0xf4) {
    return in(b(1), 0x80, 0x8f) && in(b(2), 0x80, 0xbf) && in(b(3), 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::optional<std::string> json_string_bytes(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c < 0x20) {
      return std::nullopt;
    }
    if (c != '\\') {
      const std::size_t length = utf8_length(text, i);
      if (length == 0) {
        return std::nullopt;  // raw bytes of a JSON text are UTF-8
      }
      bytes.append(text.substr(i, length));
      i += length;
      continue;
    }
    if (i + 1 == text.size()) {
      return std::nullopt;
    }
    const char kind = text[i + 1];
    const std::string_view simple = "\"\\/bfnrt";
    const std::string_view meant = "\"\\/\b\f\n\r\t";
    // The two tables correspond by position: `n` is at index 5 of one and the line feed at index 5
    // of the other.
    if (const auto at = simple.find(kind); at != std::string_view::npos) {
      bytes += meant[at];
      i += 2;
      continue;
    }
    const std::optional<std::uint32_t> code = kind == 'u' ? four_hex(text, i + 2) : std::nullopt;
    if (!code) {
      return std::nullopt;
    }
    i += 6;
    if (*code >= 0xdc80 && *code <= 0xdcff) {
      bytes += static_cast<char>(*code - 0xdc00);  // a byte that is no UTF-8
    } else if (*code >= 0xd800 && *code <= 0xdfff) {
      return std::nullopt;  // the writer writes no other surrogate
    } else {
      append_utf8(*code, bytes);
    }
  }
  return bytes;
}

std::optional<std::map<std::string, std::string>> json_object_fields(std::string_view line) {
  if (line.size() < 2 || line.front() != '{' || line.back() != '}') {
    return std::nullopt;
  }
  std::map<std::string, std::string> fields;
  std::size_t i = 1;
  const auto string_end = [&](std::size_t from) -> std::size_t {
    for (std::size_t j = from + 1; j < line.size(); ++j) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (line[j] == '\\') {
        ++j;
      } else if (line[j] == '"') {
        return j;
      }
    }
    return std::string_view::npos;
  };
  // The loop stops before the closing brace, so "{}" and a comma right before that brace both end
  // with nothing returned.
  while (i < line.size() - 1) {
    if (line[i] != '"') {
      return std::nullopt;
    }
    const std::size_t name_end = string_end(i);
    if (name_end == std::string_view::npos || line[name_end + 1] != ':') {
      return std::nullopt;
    }
    const std::string name(line.substr(i + 1, name_end - i - 1));
    std::size_t value_start = name_end + 2;
    std::size_t value_end;
    if (line[value_start] == '"') {
      const std::size_t end = string_end(value_start);
      if (end == std::string_view::npos ||
          !json_string_bytes(line.substr(value_start + 1, end - value_start - 1))) {
        return std::nullopt;
      }
      value_end = end + 1;
    } else {
      // The line ends in a brace, so the search finds one at the latest there. Nested values are
      // not followed: {"a":[1,2]} is cut at its comma and then refused, as 2 does not open a name.
      value_end = line.find_first_of(",}", value_start);
    }
    // A string value keeps its quotes and escapes, which tells "1" from a bare 1; when a name is
    // repeated, the last value stays.
    fields[name] = std::string(line.substr(value_start, value_end - value_start));
    if (line[value_end] == '}') {
      return value_end == line.size() - 1 ? std::optional(fields) : std::nullopt;
    }
    i = value_end + 1;
  }
  return std::nullopt;
}
