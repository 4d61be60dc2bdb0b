// The count of a header line: the field given, what is not a digit around it left out, and no
// body where the field has a minus sign or no digits.
#include "client/core/count_lines.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(CountLines, TheFieldGivenHoldsTheCount) {
  const struct {
    std::string line;
    int field;
    std::optional<std::uint64_t> count;
  } cases[] = {
      {"VALUE key 0 5", 4, 5},             // memcached
      {"VALUE key 0 5 99\r", 4, 5},        // with its cas, and the line's carriage return
      {"RESERVED 7 1024\r", -1, 1024},     // beanstalkd, the last field
      {"binary: 12", 2, 12},               // mpd
      {"* 1 FETCH (BODY[] {34}", -1, 34},  // an IMAP literal
      {"$5", 1, 5},                        // RESP
      {"$-1", 1, std::nullopt},            // RESP's null: no body
      {"VALUE key 0", 4, std::nullopt},    // no such field
      {"VALUE key x y", 4, std::nullopt},
      {"VALUE  key   0  5", 4, 5},  // fields parted by more than one space
      {"", -1, std::nullopt},
      {"OK 3", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(count_in(c.line, c.field), c.count) << c.line << " field " << c.field;
  }
}

// A count too large to hold is no smaller than the bound: the protocol error is never missed.
TEST(CountLines, AHugeCountStaysOverTheBound) {
  EXPECT_GT(*count_in("VALUE k 0 99999999999999999999999999", 4), most_counted_bytes);
}

}  // namespace
