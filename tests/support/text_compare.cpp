// Reports of texts that differ.
#include "tests/support/text_compare.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr std::size_t context = 60;

// Cuts out up to 60 bytes before `at` and 60 from it on: for 500, offsets 440 to 559; for 30, it
// starts at 0, since the unsigned subtraction would wrap. `at` may equal the size, when one text
// begins the other.
std::string around(const std::string& text, std::size_t at) {
  const std::size_t from = at > context ? at - context : 0;
  return shown_bytes(text.substr(from, 2 * context), 2 * context) + " (from offset " +
         std::to_string(from) + ")";
}

}  // namespace

std::string shown_bytes(const std::string& bytes, std::size_t most) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and print as more than two hex
    // digits.
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') {
      text += "\\n";
    } else if (c == '\r') {
      text += "\\r";
    } else if (c < 0x20 || c >= 0x7f || c == '\\' || c == '"') {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\x%02x", c);
      text += escape;
    } else {
      text += static_cast<char>(c);
    }
  }
  if (bytes.size() > most) {
    text += "... (" + std::to_string(bytes.size()) + " bytes)";
  }
  return "\"" + text + "\"";
}

testing::AssertionResult same_text(const std::string& actual, const std::string& expected) {
  if (actual == expected) {
    return testing::AssertionSuccess();
  }
  // Given both ends, mismatch stops at the shorter text's end: "abc" against "abcd" differs at
  // offset 3.
  const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  const auto at = static_cast<std::size_t>(differ.first - actual.begin());
  // Up to 120 bytes each, both texts are shown whole, as shown_bytes by default cuts only past
  // 200.
  if (actual.size() <= 2 * context && expected.size() <= 2 * context) {
    return testing::AssertionFailure()
           << "got      " << shown_bytes(actual) << "\nexpected " << shown_bytes(expected)
           << "\nfirst difference at offset " << at;
  }
  return testing::AssertionFailure()
         << "got " << actual.size() << " bytes, expected " << expected.size()
         << "; first difference at offset " << at << "\ngot      " << around(actual, at)
         << "\nexpected " << around(expected, at);
}
