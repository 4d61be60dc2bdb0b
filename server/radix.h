// How the server reports values: in binary, octal, decimal or hex, with the prefix that
// marks each (0b101010, 0o52, 42, 0x2a).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class Radix { binary = 2, octal = 8, decimal = 10, hex = 16 };

// The radix numbered `base`, or nothing when it is not 2, 8, 10 or 16.
std::optional<Radix> radix_of(std::uint64_t base);

// `value` with its radix's prefix and no padding.
std::string format_value(std::uint64_t value, Radix radix);

// `value` padded to `bits` (leading zeros; spaces for decimal) so that columns line up.
std::string format_padded(std::uint64_t value, Radix radix, int bits);
