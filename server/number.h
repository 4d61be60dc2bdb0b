// The number notations the server reads: decimal (42), C hex (0x2a, 0X2A) and assembler hex
// (2ah, 0FFh), which must begin with a decimal digit.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The value of `text`, or nothing when it is no number or does not fit 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text);
