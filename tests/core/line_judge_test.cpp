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

// A line is judged whole, however long, and fed a receive at a time it is judged as if it came
// at once.
TEST(LineJudge, JudgesALongLineWholeAcrossItsReceives) {
  const LinePattern tail("X$");
  const LinePattern head("^A");
  std::vector<std::string> pieces;
  for (int i = 0; i < 100; ++i) {
    pieces.push_back(std::string(500, i == 0 ? 'A' : 'b'));
  }
  pieces.push_back("\n");
  EXPECT_EQ(after(pieces, &head, nullptr), Verdict::end);
  EXPECT_EQ(after(pieces, &tail, nullptr), Verdict::none);
  pieces.back() = "X\r";
  pieces.push_back("\n");  // the carriage return held back until the line feed shows whose it is
  EXPECT_EQ(after(pieces, &tail, nullptr), Verdict::end);
  pieces.back() = "\r\n";
  EXPECT_EQ(after(pieces, &tail, nullptr), Verdict::none) << "only one is the line end's";
  // A line that ended before the last one is not judged with it.
  EXPECT_EQ(after({"bX\nA", "b\n"}, &tail, &head), Verdict::error);
  EXPECT_EQ(after({"AX\nb", "b\n"}, &tail, &head), Verdict::none);
}

}  // namespace
