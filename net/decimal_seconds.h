// Seconds as people write them on a command line: a decimal number greater than 0, with a
// fraction if wanted (5, 0.25, .5, 2.). No I/O here.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "net/byte_class.h"

// The time `text` names, to the microsecond; nothing when it is no such number, is 0, or is more
// than 999999999 seconds. A fraction finer than a microsecond still counts as one.
inline std::optional<std::chrono::microseconds> decimal_seconds(std::string_view text) {
  constexpr std::int64_t most_seconds = 999'999'999;
  const auto point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view fraction =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if ((whole.empty() && fraction.empty()) || !all_decimal_digits(whole) ||
      !all_decimal_digits(fraction)) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (const char digit : whole) {
    value = value * 10 + (digit - '0');
    if (value > most_seconds) {
      return std::nullopt;
    }
  }
  std::int64_t micro = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    micro = micro * 10 + (i < fraction.size() ? fraction[i] - '0' : 0);
  }
  const bool finer = fraction.find_first_not_of('0', 6) != std::string_view::npos;
  const std::int64_t total = value * 1'000'000 + micro + (finer ? 1 : 0);
  if (total == 0) {
    return std::nullopt;
  }
  return std::chrono::microseconds(total);
}
