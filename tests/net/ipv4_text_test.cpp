/*
 * Checks the conversion of a host text to an IPv4 address through a table of cases. Each row runs
 * the same test body, which fills the field with a known pattern, converts the text, then compares
 * the result code and all four bytes. A rejected text must leave the pattern in place. A last test
 * holds parse_ipv4 to the same answer as text_to_ipv4 for one address.
 */
#include "net/ipv4_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct Case {
  std::string text;
  int result;
  // Read only when result is 1, so the rejected rows leave it empty.
  unsigned char bytes[4];  // the field afterwards, in memory order
};

// Four different nonzero bytes, so that a field cleared or partly written on failure shows up.
const unsigned char untouched[4] = {0xA5, 0x5A, 0xC3, 0x3C};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class TextToIpv4 : public testing::TestWithParam<Case> {};

TEST_P(TextToIpv4, ConvertsOrLeavesTheFieldUntouched) {
  const Case& c = GetParam();
  in_addr field;
  std::memcpy(&field, untouched, 4);
  EXPECT_EQ(text_to_ipv4(c.text.c_str(), &field), c.result);
  unsigned char after[4];
  std::memcpy(after, &field, 4);
  const unsigned char* expected = c.result == 1 ? c.bytes : untouched;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(after[i], expected[i]) << "byte " << i;
  }
}

// White space after the fourth number ends the address, whatever follows it. A leading zero passes
// in 09 and 099.
INSTANTIATE_TEST_SUITE_P(
    Accepted, TextToIpv4,
    testing::Values(Case{"localhost", 1, {127, 0, 0, 1}}, Case{"127.0.0.1", 1, {127, 0, 0, 1}},
                    Case{"0.0.0.0", 1, {0, 0, 0, 0}},
                    Case{"255.255.255.255", 1, {255, 255, 255, 255}},
                    Case{"127.0.0.2 ", 1, {127, 0, 0, 2}},
                    Case{"1.2.3.4 trailing", 1, {1, 2, 3, 4}},
                    Case{"1.2.3.4 5.6.7.8", 1, {1, 2, 3, 4}}, Case{"1.2.3.4\n", 1, {1, 2, 3, 4}},
                    Case{"1.2.3.4\t", 1, {1, 2, 3, 4}}, Case{"1.2.3.4\r", 1, {1, 2, 3, 4}},
                    Case{"09.2.3.4", 1, {9, 2, 3, 4}}, Case{"1.2.3.09", 1, {1, 2, 3, 9}},
                    Case{"099.2.3.4", 1, {99, 2, 3, 4}}, Case{"1.2.3.0", 1, {1, 2, 3, 0}}));

// Here 01 and 08 fail despite their small values, and "localhost" allows no trailing blank.
INSTANTIATE_TEST_SUITE_P(
    Rejected, TextToIpv4,
    testing::Values(Case{"256.1.1.1", 0, {}}, Case{"1.1.1.256", 0, {}},
                    Case{"4294967297.0.0.1", 0, {}}, Case{"0999.1.1.1", 0, {}},
                    Case{"1.2.3", 0, {}}, Case{"1.2.3.4.5", 0, {}}, Case{"1.2.3.4.", 0, {}},
                    Case{"1.2.3.", 0, {}}, Case{"1..2.3", 0, {}}, Case{".1.2.3.4", 0, {}},
                    Case{"01.2.3.4", 0, {}}, Case{"08.2.3.4", 0, {}}, Case{"1.2.3.00", 0, {}},
                    Case{"127.0.000.1", 0, {}}, Case{"0x7f.0.0.1", 0, {}},
                    Case{"0X7f.0.0.1", 0, {}}, Case{"1.2.3.4x", 0, {}}, Case{"1.2.3.4/24", 0, {}},
                    Case{"1,2,3,4", 0, {}}, Case{"", 0, {}}, Case{" 1.2.3.4", 0, {}},
                    Case{"+1.2.3.4", 0, {}}, Case{"1.2.3.4\xA0", 0, {}}, Case{"LOCALHOST", 0, {}},
                    Case{"Localhost", 0, {}}, Case{"localhost ", 0, {}}, Case{"localhost\n", 0, {}},
                    Case{"example.com", 0, {}}));

TEST(ParseIpv4, GivesTheSameAsTextToIpv4) {
  in_addr a{}, b{};
  EXPECT_EQ(parse_ipv4("127.1.2.3", &a), 1);
  EXPECT_EQ(text_to_ipv4("127.1.2.3", &b), 1);
  // Both fields start zeroed and would match if neither were written, hence the result checks
  // first.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

}  // namespace
