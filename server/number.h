// The number notations the server reads: decimal (42), C hex (0x2a, 0X2A), assembler hex (2ah,
// 0FFh), which must begin with a decimal digit, and binary (0b101010) and octal (0o52) as the
// server reports them. A number that ends in h is assembler hex: 0b1h is 0xb1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The value of `text`, or nothing when it is no number or does not fit 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text);
