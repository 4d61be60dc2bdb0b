// The dotted-decimal reader. It keeps to fixed byte classes, whatever the locale.
#include "net/ipv4_text.h"

#include <cstring>

#include "net/byte_class.h"

namespace {

constexpr int part_count = 4;
constexpr unsigned max_part = 255;

// Reads one part starting at `text`, whose first byte is a digit. Returns the byte after
// the part, or nullptr when the part rejects the text.
const char* read_part(const char* text, unsigned* value) {
  if (text[0] == '0') {
    if (text[1] != '9') {
      // A lone zero is a part; a zero before any other digit, or before x, is not.
      if (is_decimal_digit(text[1]) || text[1] == 'x' || text[1] == 'X') {
        return nullptr;
      }
      *value = 0;
      return text + 1;
    }
    ++text;  // 09 reads as 9
  }
  unsigned part = 0;
  for (; is_decimal_digit(*text); ++text) {
    part = part * 10 + static_cast<unsigned>(*text - '0');
    if (part > max_part) {
      return nullptr;
    }
  }
  *value = part;
  return text;
}

}  // namespace

int parse_ipv4(const char* text, in_addr* address) {
  if (std::strcmp(text, "localhost") == 0) {
    text = "127.0.0.1";
  }
  if (!is_decimal_digit(text[0])) {
    return 0;
  }
  unsigned char bytes[part_count];
  int parts = 0;
  for (;;) {
    unsigned value = 0;
    text = read_part(text, &value);
    if (text == nullptr) {
      return 0;
    }
    bytes[parts++] = static_cast<unsigned char>(value);
    if (*text == '\0' || is_whitespace(*text)) {
      break;
    }
    if (*text != '.' || parts == part_count || !is_decimal_digit(text[1])) {
      return 0;
    }
    ++text;
  }
  if (parts != part_count) {
    return 0;
  }
  // The bytes are already in network order: the first part first.
  std::memcpy(address, bytes, sizeof bytes);
  return 1;
}

int text_to_ipv4(const char* text, in_addr* address) {
  return parse_ipv4(text, address);
}
