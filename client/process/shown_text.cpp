// Showing outside text safely.
#include "client/process/shown_text.h"

// Makes text fit to show by turning control bytes into visible hexadecimal; quoted builds on
// escaped. Bytes from 0x80 up pass unchanged, so UTF-8 text stays readable.
bool is_control(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

void append_hex(std::string& text, std::string_view prefix, char c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(c);
  text.append(prefix);
  text.push_back(digits[byte >> 4]);
  text.push_back(digits[byte & 0xF]);
}

std::string escaped(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    if (is_control(c)) {
      append_hex(shown, "\\x", c);
    } else {
      shown.push_back(c);
    }
  }
  return shown;
}

std::string quoted(std::string_view text) {
  constexpr std::size_t most_shown = 80;
  if (text.size() <= most_shown) {
    return "'" + escaped(text) + "'";
  }
  // The cut is made before escaping, so an escape is never split. If a two-byte character fills
  // bytes 79 and 80, the cut moves back to 79 and leaves it out whole.
  std::size_t cut = most_shown;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return "'" + escaped(text.substr(0, cut)) + "...'";
}
