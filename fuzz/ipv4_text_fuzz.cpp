// The host text conversion against a reference reader written here from the rules alone, in
// another way: cut the address at its end, split it at every dot, and judge each part. Both must
// agree on every input, on the verdict and on the address; a rejected text leaves the field as it
// was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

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
std::optional<unsigned char> reference_part(std::string part) {
  if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  if (part.size() > 1 && part[0] == '0') {
    if (part[1] != '9') {
      return std::nullopt;
    }
    part.erase(0, 1);
  }
  if (part.size() > 3 || std::stoi(part) > 255) {
    return std::nullopt;
  }
  return static_cast<unsigned char>(std::stoi(part));
}

// The address of `text` (up to its first zero byte), or nothing when the rules reject it.
std::optional<std::vector<unsigned char>> reference(std::string text) {
  if (text == "localhost") {
    text = "127.0.0.1";
  }
  text = text.substr(0, text.find_first_of(std::string(" \t\n\v\f\r")));
  std::vector<unsigned char> bytes;
  for (std::size_t start = 0;;) {
    const std::size_t dot = text.find('.', start);
    const auto part = reference_part(text.substr(start, dot - start));
    if (!part) {
      return std::nullopt;
    }
    bytes.push_back(*part);
    if (dot == std::string::npos) {
      break;
    }
    start = dot + 1;
  }
  if (bytes.size() != 4) {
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
  const auto expected = reference(text.c_str());
  require(result == (expected ? 1 : 0));
  if (expected) {
    require(std::memcmp(bytes, expected->data(), sizeof bytes) == 0);
  } else {
    require(std::memcmp(bytes, sentinel, sizeof bytes) == 0);
  }
  return 0;
}
