// RESP answers end with their element, however nested and however the bytes are cut; what follows
// is not theirs.
#include "client/core/resp_judge.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Reply {
  const char* name;
  std::string bytes;  // the answer, then what follows it
  std::size_t size;   // the answer's own
  RespJudge::Verdict verdict;
};

void PrintTo(const Reply& r, std::ostream* os) {
  *os << r.name;
}

class Resp : public testing::TestWithParam<Reply> {};

TEST_P(Resp, EndsWithItsElementHoweverCut) {
  const Reply& r = GetParam();
  for (std::size_t cut = 1; cut <= r.bytes.size(); ++cut) {
    SCOPED_TRACE("pieces of " + std::to_string(cut));
    RespJudge judge;
    std::size_t at = 0;
    RespJudge::Step step{RespJudge::Verdict::none, 0};
    while (at < r.bytes.size() && step.verdict == RespJudge::Verdict::none) {
      step = judge.take(std::string_view(r.bytes).substr(at, cut));
      at += step.taken;
    }
    EXPECT_EQ(step.verdict, r.verdict);
    EXPECT_EQ(at, r.size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Resp,
    testing::Values(
        Reply{"a_simple_string", "+OK\r\n+NEXT\r\n", 5, RespJudge::Verdict::end},
        Reply{"an_error", "-ERR unknown\r\n:1\r\n", 14, RespJudge::Verdict::error},
        Reply{"an_integer", ":42\r\n", 5, RespJudge::Verdict::end},
        // A bulk string's bytes may hold anything, header lines too.
        Reply{"a_bulk_string", "$9\r\n+OK\r\n*2\r\n\r\n:1\r\n", 15, RespJudge::Verdict::end},
        Reply{"a_null", "$-1\r\n+OK\r\n", 5, RespJudge::Verdict::end},
        Reply{"an_empty_array", "*0\r\n+OK\r\n", 4, RespJudge::Verdict::end},
        Reply{"a_nested_array", "*2\r\n*2\r\n:1\r\n$1\r\nx\r\n-ERR inside\r\n+OK\r\n", 32,
              RespJudge::Verdict::end},
        Reply{"a_map", "%1\r\n+key\r\n$3\r\nval\r\n+OK\r\n", 19, RespJudge::Verdict::end},
        Reply{"a_blob_error", "!3\r\nbad\r\n+OK\r\n", 9, RespJudge::Verdict::error},
        Reply{"a_count_over_the_bound", "$2000000000\r\nxyz", 13, RespJudge::Verdict::too_large},
        // RESP 3: an attribute goes with the element after it, which ends the answer.
        Reply{"an_attribute", "|1\r\n+ttl\r\n:3600\r\n$5\r\nvalue\r\n+OK\r\n", 28,
              RespJudge::Verdict::end},
        Reply{"an_attribute_before_an_error", "|1\r\n+a\r\n+b\r\n-ERR x\r\n+OK\r\n", 20,
              RespJudge::Verdict::error},
        Reply{"an_attribute_inside_an_array", "*2\r\n|1\r\n+a\r\n+b\r\n:1\r\n-E\r\n+OK\r\n", 24,
              RespJudge::Verdict::end},
        // Streamed: a string of chunks to ";0", an aggregate to ".".
        Reply{"a_streamed_string", "$?\r\n;4\r\nHell\r\n;1\r\no\r\n;0\r\n+OK\r\n", 25,
              RespJudge::Verdict::end},
        Reply{"a_streamed_array", "*?\r\n:1\r\n*?\r\n+x\r\n.\r\n$1\r\n.\r\n.\r\n+OK\r\n", 29,
              RespJudge::Verdict::end},
        // Only a line "." alone ends a streamed aggregate.
        Reply{"a_streamed_array_ends_at_a_dot_alone", "*?\r\n.x\r\n.\r\n+OK\r\n", 11,
              RespJudge::Verdict::end},
        Reply{"a_streamed_map", "%?\r\n+a\r\n:1\r\n.\r\n+OK\r\n", 15, RespJudge::Verdict::end},
        // A bulk string whose bytes run past its count is no bulk string.
        Reply{"a_bulk_string_longer_than_its_count", "$3\r\nabcdef\r\n", 8,
              RespJudge::Verdict::unended_bulk}),
    [](const testing::TestParamInfo<Reply>& info) { return std::string(info.param.name); });

// A count with more digits than are worth reading is too large, with no number made up for it.
TEST(Resp, ACountTooLongToReadIsTooLargeWithNoNumber) {
  for (const std::string count :
       {"2000000000", "9223372036854775807", "1000000000000000000000000000000"}) {
    RespJudge judge;
    EXPECT_EQ(judge.take("$" + count + "\r\n").verdict, RespJudge::Verdict::too_large);
    EXPECT_EQ(judge.count(), count == "2000000000" ? 2000000000 : ~std::uint64_t{0});
  }
}

TEST(Resp, NestingPastTheBoundIsAProtocolError) {
  std::string deep;
  for (std::size_t depth = 0; depth <= RespJudge::most_depth; ++depth) {
    deep += "*1\r\n";
  }
  RespJudge judge;
  const RespJudge::Step step = judge.take(deep);
  EXPECT_EQ(step.verdict, RespJudge::Verdict::too_deep);
  EXPECT_EQ(step.taken, deep.size());
}

}  // namespace
