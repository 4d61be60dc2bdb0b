// The host text conversion against a reference reader written here from the rules alone, in
// another way: cut the address at its end, split it at every dot, and judge each part. Both must
// agree on every input, on the verdict and on the address; a rejected text leaves the field as it
// was.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "net/ipv4_text.h"

namespace {

const unsigned char sentinel[4] = {0xA5, 0x5A, 0xC3, 0x3C};

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// A part: digits only, a leading zero only alone or before a 9 (which it is then read past),
// at most 255.
std::optional<unsigned char> reference_part(std::string_view part) {
  if (part.empty() || part.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  if (part.size() > 1 && part[0] == '0') {
    if (part[1] != '9') {
      return std::nullopt;
    }
    part.remove_prefix(1);
  }
  unsigned value = 0;
  for (const char digit : part.substr(0, 4)) {
    value = value * 10 + static_cast<unsigned>(digit - '0');
  }
  if (part.size() > 3 || value > 255) {
    return std::nullopt;
  }
  return static_cast<unsigned char>(value);
}

// The address of `text` (up to its first zero byte), or nothing when the rules reject it.
std::optional<std::array<unsigned char, 4>> reference(std::string_view text) {
  if (text == "localhost") {
    text = "127.0.0.1";
  }
  text = text.substr(0, text.find_first_of(" \t\n\v\f\r"));
  std::array<unsigned char, 4> bytes{};
  std::size_t parts = 0;
  for (std::size_t start = 0;; ++parts) {
    const std::size_t dot = text.find('.', start);
    const auto part = reference_part(text.substr(start, dot - start));
    if (!part || parts == bytes.size()) {
      return std::nullopt;
    }
    bytes[parts] = *part;
    if (dot == std::string_view::npos) {
      break;
    }
    start = dot + 1;
  }
  if (parts + 1 != bytes.size()) {
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  in_addr field;
  std::memcpy(&field, sentinel, sizeof sentinel);
  const int result = text_to_ipv4(text.c_str(), &field);
  unsigned char bytes[4];
  std::memcpy(bytes, &field, sizeof bytes);
  const auto expected = reference(std::string_view(text.c_str()));
  require(result == (expected ? 1 : 0));
  if (expected) {
    require(std::memcmp(bytes, expected->data(), sizeof bytes) == 0);
  } else {
    require(std::memcmp(bytes, sentinel, sizeof bytes) == 0);
  }
  return 0;
}
