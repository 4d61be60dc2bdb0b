#include "client/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<std::string> chunks;
  std::string console;  // passed on without stripping
  std::string file;     // passed on with the end marker stripped
  AnswerEnd end;
  std::size_t ended_at;  // index of the chunk that ended the answer; chunks.size() if none
};

struct Outcome {
  std::string passed;
  AnswerEnd end = AnswerEnd::none;
  std::size_t ended_at = 0;
  std::string closing;
};

// Feeds the chunks until one ends the answer; an answer that never ends gives up what is
// held back, as a failed read does.
Outcome feed(const std::vector<std::string>& chunks, Destination destination) {
  Answer answer(destination);
  Outcome o;
  for (; o.ended_at < chunks.size(); ++o.ended_at) {
    const AnswerStep step = answer.take(chunks[o.ended_at]);
    o.passed.append(step.held).append(step.text);
    if (step.end != AnswerEnd::none) {
      o.end = step.end;
      o.closing = answer.closing();
      return o;
    }
  }
  o.passed.append(answer.held());
  return o;
}

void PrintTo(const Case& c, std::ostream* os) {
  for (const auto& chunk : c.chunks) {
    *os << '"' << chunk << "\" ";
  }
}

class Relay : public testing::TestWithParam<Case> {};

// The console shows an answer whole and its "Ok" becomes the prompt; a file holds it less
// the "Ok", and the prompt follows whole. "Syntax error" is followed by a line of its own.
TEST_P(Relay, PassesOnEndsAndCloses) {
  const Case& c = GetParam();
  const Outcome console = feed(c.chunks, Destination::console);
  EXPECT_EQ(console.passed, c.console);
  EXPECT_EQ(console.end, c.end);
  EXPECT_EQ(console.ended_at, c.ended_at);
  const Outcome file = feed(c.chunks, Destination::file);
  EXPECT_EQ(file.passed, c.file);
  EXPECT_EQ(file.end, c.end);
  EXPECT_EQ(file.ended_at, c.ended_at);
  const char* const closings[3][2] = {{"", ""}, {"> ", "Ok> "}, {"\nOk> ", "\nOk> "}};
  EXPECT_EQ(console.closing, closings[static_cast<int>(c.end)][0]);
  EXPECT_EQ(file.closing, closings[static_cast<int>(c.end)][1]);
}

using E = AnswerEnd;

INSTANTIATE_TEST_SUITE_P(
    Ends, Relay,
    testing::Values(Case{{"Ok"}, "Ok", "", E::ok, 0},
                    Case{{"value 42\nOk"}, "value 42\nOk", "value 42\n", E::ok, 0},
                    Case{{"a\n", "b\n", "c\nOk"}, "a\nb\nc\nOk", "a\nb\nc\n", E::ok, 2},
                    Case{{"Syntax error"}, "Syntax error", "Syntax error", E::syntax_error, 0},
                    Case{{"part\n", "Syntax error"},
                         "part\nSyntax error",
                         "part\nSyntax error",
                         E::syntax_error,
                         1},
                    // A chunk that ends in "Ok" in the middle of an answer ends it there.
                    Case{{"aOk", "rest"}, "aOk", "a", E::ok, 0}));

INSTANTIATE_TEST_SUITE_P(
    SplitMarker, Relay,
    testing::Values(Case{{"textO", "k"}, "textOk", "text", E::ok, 1},
                    Case{{"O", "k"}, "Ok", "", E::ok, 1},
                    Case{{"textO", "", "k"}, "textOk", "text", E::ok, 2},
                    // An "O" that was not the start of the marker is not lost.
                    Case{{"textO", "Kk\nOk"}, "textOKk\nOk", "textOKk\n", E::ok, 1},
                    Case{{"textO", "kx", "Ok"}, "textOkxOk", "textOkx", E::ok, 2},
                    Case{{"textO", "Syntax error"},
                         "textOSyntax error",
                         "textOSyntax error",
                         E::syntax_error,
                         1},
                    Case{{"lost O"}, "lost O", "lost O", E::none, 1}));

INSTANTIATE_TEST_SUITE_P(NotEnds, Relay,
                         testing::Values(Case{{"ok", "OK", "Ok\n", "k", "Syntax error\n",
                                               "syntax error", "", "O"},
                                              "okOKOk\nkSyntax error\nsyntax errorO",
                                              "okOKOk\nkSyntax error\nsyntax errorO",
                                              E::none,
                                              8},
                                         Case{{"k"}, "k", "k", E::none, 1},
                                         Case{{"Ok ", "x"}, "Ok x", "Ok x", E::none, 2}));

}  // namespace
