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
        Reply{"a_bulk_string", "$10\r\n+OK\r\n*2\r\n\r\n:1\r\n", 17, RespJudge::Verdict::end},
        Reply{"a_null", "$-1\r\n+OK\r\n", 5, RespJudge::Verdict::end},
        Reply{"an_empty_array", "*0\r\n+OK\r\n", 4, RespJudge::Verdict::end},
        Reply{"a_nested_array", "*2\r\n*2\r\n:1\r\n$1\r\nx\r\n-ERR inside\r\n+OK\r\n", 32,
              RespJudge::Verdict::end},
        Reply{"a_map", "%1\r\n+key\r\n$3\r\nval\r\n+OK\r\n", 19, RespJudge::Verdict::end},
        Reply{"a_blob_error", "!3\r\nbad\r\n+OK\r\n", 9, RespJudge::Verdict::error},
        Reply{"a_count_over_the_bound", "$2000000000\r\nxyz", 13, RespJudge::Verdict::too_large}),
    [](const testing::TestParamInfo<Reply>& info) { return std::string(info.param.name); });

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
