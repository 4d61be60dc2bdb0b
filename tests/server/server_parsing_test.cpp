// The server's number notations, expressions, radix formats and command line.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "server/expression.h"
#include "server/number.h"
#include "server/options.h"
#include "server/radix.h"

namespace {

// A trailing h is settled before a 0b prefix: 0b1h is the hex number b1, 177, while 0b11 is binary
// 3. The two may not be combined with 0x, so 0x2ah has no value. Each notation reaches UINT64_MAX
// exactly, and one more gives no value rather than a wrapped one.
TEST(ParseNumber, ReadsTheThreeNotations) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"42", 42},
      {"0", 0},
      {"0x2a", 42},
      {"0X2A", 42},
      {"2ah", 42},
      {"0FFh", 255},
      {"14H", 20},
      {"18446744073709551615", UINT64_MAX},
      {"0xffffffffffffffff", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"0x10000000000000000", std::nullopt},
      {"ffh", std::nullopt},  // assembler hex begins with a digit
      {"0x", std::nullopt},
      {"h", std::nullopt},
      {"", std::nullopt},
      {"12a", std::nullopt},
      {"-1", std::nullopt},
      {"0x2ah", std::nullopt},
      {"1 2", std::nullopt},
      {"0b101010", 42},
      {"0B11", 3},
      {"0o52", 42},
      {"0O777", 511},
      {"0b102", std::nullopt},
      {"0o8", std::nullopt},
      {"0b", std::nullopt},
      {"0bh", 11},  // assembler hex, as ever
      {"0b1h", 177},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_number(c.text), c.value) << c.text;
  }
}

TEST(Evaluate, FollowsCPrecedenceAndWraps) {
  // Rows where another grouping would give another number: 1 << 4 | 1 is 16 | 1 = 17, not 1 << 5 =
  // 32; 1 | 2 ^ 3 is 1 | 1 = 1, not 3 ^ 3 = 0; 0 - 1 + 2 goes left to right to 1, wrapping on the
  // way. A shift by 64 is undefined in C++ for a 64-bit operand, but here it must give 0.
  const struct {
    const char* text;
    std::uint64_t value;
  } cases[] = {
      {"6*7", 42},        {"1+2*3", 7},
      {"(1+2)*3", 9},     {"0x2a + 14h", 62},
      {"1 << 4 | 1", 17}, {"7 & 3 ^ 1", 2},
      {"1 | 2 ^ 3", 1},   {"-1", UINT64_MAX},
      {"~0", UINT64_MAX}, {"0 - 1 + 2", 1},
      {"17 % 5", 2},      {"100 / 7", 14},
      {"1 << 64", 0},     {"1 << 63", 1ull << 63},
      {"+ 5", 5},         {"18446744073709551615 + 1", 0},
      {"- -3", 3},        {"1 >> 1", 0},
  };
  for (const auto& c : cases) {
    const Evaluation e = evaluate(c.text);
    EXPECT_EQ(e.outcome, Evaluation::Outcome::value) << c.text;
    EXPECT_EQ(e.value, c.value) << c.text;
  }
}

TEST(Evaluate, RejectsWhatItCannotRead) {
  // Arithmetic wraps but a literal does not: the last text is above UINT64_MAX and is refused as
  // unreadable.
  for (const char* text :
       {"", "1 +", "(1", "1)", "1 < 2", "x", "1 2", "2 ** 3", "ffh", "99999999999999999999"}) {
    EXPECT_EQ(evaluate(text).outcome, Evaluation::Outcome::syntax_error) << text;
  }
  EXPECT_EQ(evaluate(std::string(100000, '(') + "1").outcome, Evaluation::Outcome::syntax_error);
  // Unlike the unclosed parentheses above, this text is well formed, so only the nesting limit
  // refuses it. Both must come back as an outcome instead of exhausting the stack.
  EXPECT_EQ(evaluate(std::string(100000, '-') + "1").outcome, Evaluation::Outcome::syntax_error);
  EXPECT_EQ(evaluate("1 / 0").outcome, Evaluation::Outcome::division_by_zero);
  // The divisor is zero only once computed, so the check cannot rest on a literal 0.
  EXPECT_EQ(evaluate("1 % (2 - 2)").outcome, Evaluation::Outcome::division_by_zero);
  // Parsed whole before anything is computed.
  for (const char* text : {"1/0 +", "(1 % 0", "1 / 0 2"}) {
    EXPECT_EQ(evaluate(text).outcome, Evaluation::Outcome::syntax_error) << text;
  }
}

// Parentheses and unary operators nest exactly max_nesting deep, in any mix.
TEST(Evaluate, NestsExactlyTwoHundredDeep) {
  // Parentheses go outside the minuses: nested(2, 1) is "((-1))".
  const auto nested = [](int parentheses, int minuses) {
    return std::string(static_cast<std::size_t>(parentheses), '(') +
           std::string(static_cast<std::size_t>(minuses), '-') + "1" +
           std::string(static_cast<std::size_t>(parentheses), ')');
  };
  // Both kinds draw on one depth: 100 + 100 is the last accepted mix and 100 + 101 the first
  // refused.
  const struct {
    int parentheses, minuses;
    Evaluation::Outcome outcome;
  } cases[] = {
      {200, 0, Evaluation::Outcome::value},   {201, 0, Evaluation::Outcome::syntax_error},
      {0, 200, Evaluation::Outcome::value},   {0, 201, Evaluation::Outcome::syntax_error},
      {100, 100, Evaluation::Outcome::value}, {100, 101, Evaluation::Outcome::syntax_error}};
  for (const auto& c : cases) {
    EXPECT_EQ(evaluate(nested(c.parentheses, c.minuses)).outcome, c.outcome)
        << c.parentheses << " parentheses, " << c.minuses << " minuses";
  }
  EXPECT_EQ(evaluate(nested(200, 0)).value, 1u);
  // Ties the constant to the literal depths in the table, which have to change along with it.
  EXPECT_EQ(max_nesting, 200);
}

TEST(Radix, FormatsWithPrefixes) {
  EXPECT_EQ(format_value(42, Radix::binary), "0b101010");
  EXPECT_EQ(format_value(42, Radix::octal), "0o52");
  EXPECT_EQ(format_value(42, Radix::decimal), "42");
  EXPECT_EQ(format_value(42, Radix::hex), "0x2a");
  EXPECT_EQ(format_value(0, Radix::hex), "0x0");
  EXPECT_EQ(format_value(UINT64_MAX, Radix::hex), "0xffffffffffffffff");
  // The last argument is a width in bits, and the padding fits the largest value of that width: 8
  // bits take two hex, eight binary or three octal digits. Decimal pads to three places with
  // spaces, since 255 is the longest.
  EXPECT_EQ(format_padded(5, Radix::hex, 8), "0x05");
  EXPECT_EQ(format_padded(5, Radix::binary, 8), "0b00000101");
  EXPECT_EQ(format_padded(5, Radix::octal, 8), "0o005");
  EXPECT_EQ(format_padded(5, Radix::decimal, 8), "  5");
  EXPECT_EQ(format_padded(16, Radix::hex, 16), "0x0010");
  EXPECT_FALSE(radix_of(3).has_value());
  EXPECT_EQ(radix_of(16), Radix::hex);
}

TEST(ServerOptions, ReadsTheCommandLine) {
  // The count includes the program's name, as in main, but no null pointer ends these arrays, so
  // parsing has to stop at the count.
  const char* plain[] = {"s", "4000"};
  ParsedOptions p = parse_server_options(2, plain);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.options.port, 4000);
  EXPECT_EQ(p.options.max_clients, 64u);
  EXPECT_EQ(p.options.bind_text, "127.0.0.1");

  const char* full[] = {"s", "--max-clients", "3", "--bind", "127.0.0.2", "0"};
  p = parse_server_options(6, full);
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.options.max_clients, 3u);
  // The address is held in network byte order, so its bytes in memory read 127, 0, 0, 2 on a
  // machine of either endianness.
  const unsigned char expected[4] = {127, 0, 0, 2};
  EXPECT_EQ(std::memcmp(&p.options.bind_address, expected, 4), 0);
}

TEST(ServerOptions, HelpFitsEightyColumns) {
  const std::string help(server_help());
  std::size_t start = 0;
  // The length leaves out the line feed, so a line of exactly 80 characters passes.
  for (std::size_t end; (end = help.find('\n', start)) != std::string::npos; start = end + 1) {
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
  }
}

TEST(ServerOptions, RefusesABadCommandLine) {
  // Mostly one mistake a row, with the rest valid, so that the refusal comes from that mistake.
  // The .invalid domain is reserved and never resolves.
  const std::vector<std::vector<const char*>> bad = {{"s"},
                                                     {"s", "65536"},
                                                     {"s", "-1"},
                                                     {"s", "4000", "4001"},
                                                     {"s", "--bind"},
                                                     {"s", "--bind", "host.invalid", "0"},
                                                     {"s", "--max-clients", "0", "0"},
                                                     {"s", "--max-clients", "x", "0"},
                                                     {"s", "--verbose", "0"}};
  for (const auto& argv : bad) {
    const ParsedOptions p = parse_server_options(static_cast<int>(argv.size()), argv.data());
    EXPECT_FALSE(p.ok) << argv.back();
    EXPECT_FALSE(p.error.empty());
  }
}

}  // namespace
