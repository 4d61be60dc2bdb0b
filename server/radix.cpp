// Formatting values in a radix.
#include "server/radix.h"

namespace {

const char* prefix(Radix radix) {
  switch (radix) {
    case Radix::binary:
      return "0b";
    case Radix::octal:
      return "0o";
    case Radix::decimal:
      return "";
    case Radix::hex:
      return "0x";
  }
  return "";
}

// Written from the end of a buffer as long as the longest value: every answer of md and eval
// formats its values here.
std::string digits(std::uint64_t value, Radix radix) {
  const auto base = static_cast<unsigned>(radix);
  char text[64];
  char* start = text + sizeof text;
  do {
    *--start = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0);
  return std::string(start, text + sizeof text);
}

// How many digits the largest value of `bits` bits takes in `radix`.
std::size_t width(Radix radix, int bits) {
  std::uint64_t largest = bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
  std::size_t count = 0;
  do {
    ++count;
    largest /= static_cast<unsigned>(radix);
  } while (largest != 0);
  return count;
}

}  // namespace

std::optional<Radix> radix_of(std::uint64_t base) {
  switch (base) {
    case 2:
      return Radix::binary;
    case 8:
      return Radix::octal;
    case 10:
      return Radix::decimal;
    case 16:
      return Radix::hex;
    default:
      return std::nullopt;
  }
}

std::string format_value(std::uint64_t value, Radix radix) {
  return prefix(radix) + digits(value, radix);
}

std::string format_padded(std::uint64_t value, Radix radix, int bits) {
  std::string text = digits(value, radix);
  const std::size_t wanted = width(radix, bits);
  if (text.size() < wanted) {
    text.insert(0, wanted - text.size(), radix == Radix::decimal ? ' ' : '0');
  }
  return prefix(radix) + text;
}
