#include "client/core/line_judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Verdict = LineJudge::Verdict;

// The verdict after the last of `chunks`, and that no chunk before it ended the answer.
Verdict after(const std::vector<std::string>& chunks, const LinePattern* end,
              const LinePattern* error) {
  LineJudge judge(end, error);
  Verdict verdict = Verdict::none;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    verdict = judge.take(chunks[i]);
    if (i + 1 < chunks.size()) {
      EXPECT_EQ(verdict, Verdict::none) << "ended at chunk " << i;
    }
  }
  return verdict;
}

// An SMTP reply of several lines ends at its last line, however the receives cut it: at every
// byte, in two pieces.
TEST(LineJudge, EndsAtTheLastLineWhereverTheReceivesCutIt) {
  const LinePattern end("^\\d{3}( |$)");
  const LinePattern error("^[45]\\d\\d( |$)");
  const std::string reply = "250-first\r\n250-second\r\n250 last\r\n";
  for (std::size_t cut = 1; cut < reply.size(); ++cut) {
    EXPECT_EQ(after({reply.substr(0, cut), reply.substr(cut)}, &end, &error), Verdict::end) << cut;
  }
  EXPECT_EQ(after({"550 no such user\r\n"}, &end, &error), Verdict::error);
  EXPECT_EQ(after({"250 ok\r\n"}, &end, nullptr), Verdict::end);
}

TEST(LineJudge, JudgesOnlyACompleteLastLine) {
  const LinePattern end("^OK$");
  const LinePattern error("^ERROR");
  const struct {
    std::vector<std::string> chunks;
    Verdict verdict;
  } cases[] = {
      {{"OK"}, Verdict::none},                 // no line feed yet
      {{"OK\nmore"}, Verdict::none},           // more came after it
      {{"OK\nmore\n"}, Verdict::none},         // the last line does not match
      {{"a\nOK\n"}, Verdict::end},             // the last of several lines in a chunk
      {{"O", "K", "\r", "\n"}, Verdict::end},  // a byte a receive, the CR ignored
      {{"OK\r\r\n"}, Verdict::none},           // only one CR is the line end's
      {{"\n"}, Verdict::none},                 // an empty line
      {{"x OK\n"}, Verdict::none},             // anchored
      {{"ERROR 5\nOK\n"}, Verdict::end},       // an error line before the last is no end
      {{"ERROR: OK\n"}, Verdict::error},       // searched, not matched whole
      {{"line\n", "ERROR\n"}, Verdict::error},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& chunk : c.chunks) {
      shown += "[" + chunk + "]";
    }
    EXPECT_EQ(after(c.chunks, &end, &error), c.verdict) << shown;
  }
  const LinePattern both("O");
  EXPECT_EQ(after({"OK\n"}, &both, &both), Verdict::error);  // the error wins
}

// A pattern sees at most the first 4096 bytes of a line, and a long line costs no more.
TEST(LineJudge, SeesTheFirst4096BytesOfALine) {
  const LinePattern tail("X$");
  const LinePattern head("^A");
  const std::string start = "A" + std::string(LineJudge::seen_of_a_line - 2, '.');
  EXPECT_EQ(after({start + "X\n"}, &tail, nullptr), Verdict::end);
  EXPECT_EQ(after({start + "X\r\n"}, &tail, nullptr), Verdict::end);
  EXPECT_EQ(after({start + ".X\n"}, &tail, nullptr), Verdict::none);
  std::vector<std::string> pieces;
  for (int i = 0; i < 100; ++i) {
    pieces.push_back(std::string(500, i == 0 ? 'A' : 'b'));
  }
  pieces.push_back("\n");
  EXPECT_EQ(after(pieces, &head, nullptr), Verdict::end);
  pieces.back() = "X\n";
  EXPECT_EQ(after(pieces, &tail, nullptr), Verdict::none);
}

TEST(LineJudge, KnowsAPatternThatCanOnlyMatchAtTheStart) {
  for (const char* anchored : {"^OK$", "^(a|b)c", "^[|]x", "^a\\|b", "^"}) {
    EXPECT_TRUE(anchored_at_start(anchored)) << anchored;
  }
  for (const char* free : {"OK", "^a|b", "a^", "", "(^a)"}) {
    EXPECT_FALSE(anchored_at_start(free)) << free;
  }
  EXPECT_TRUE(LinePattern("^a|b").found_in("xb"));
  EXPECT_FALSE(LinePattern("^ab").found_in("xab"));
  EXPECT_THROW(LinePattern("(unclosed"), std::regex_error);
}

}  // namespace
