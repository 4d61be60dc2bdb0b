#include "client/core/answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
  std::string passed;
  AnswerEnd end = AnswerEnd::none;
  std::size_t ended_at = 0;
  std::string closing;
};

// Feeds the chunks until one ends the answer; an answer that never ends gives up what is
// held back, as a failed read does.
Outcome feed(const std::vector<std::string>& chunks, const AnswerRules& rules,
             Destination destination) {
  Answer answer(rules, destination);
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

struct Case {
  std::vector<std::string> chunks;
  std::string console;  // passed on to the console
  std::string file;     // passed on to a file: the end marker stripped
  AnswerEnd end;
  std::size_t ended_at;  // index of the chunk that ended the answer; chunks.size() if none
};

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
  const AnswerRules rules;
  const Outcome console = feed(c.chunks, rules, Destination::console);
  EXPECT_EQ(console.passed, c.console);
  EXPECT_EQ(console.end, c.end);
  EXPECT_EQ(console.ended_at, c.ended_at);
  const Outcome file = feed(c.chunks, rules, Destination::file);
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
    testing::Values(
        Case{{"Ok"}, "Ok", "", E::ok, 0},
        Case{{"value 42\nOk"}, "value 42\nOk", "value 42\n", E::ok, 0},
        Case{{"a\n", "b\n", "c\nOk"}, "a\nb\nc\nOk", "a\nb\nc\n", E::ok, 2},
        Case{{"Syntax error"}, "Syntax error", "Syntax error", E::error, 0},
        Case{{"part\n", "Syntax error"}, "part\nSyntax error", "part\nSyntax error", E::error, 1},
        // A chunk that ends in "Ok" in the middle of an answer ends it there.
        Case{{"aOk", "rest"}, "aOk", "a", E::ok, 0}));

INSTANTIATE_TEST_SUITE_P(
    SplitMarker, Relay,
    testing::Values(
        Case{{"textO", "k"}, "textOk", "text", E::ok, 1}, Case{{"O", "k"}, "Ok", "", E::ok, 1},
        Case{{"textO", "", "k"}, "textOk", "text", E::ok, 2},
        // An "O" that was not the start of the marker is not lost.
        Case{{"textO", "Kk\nOk"}, "textOKk\nOk", "textOKk\n", E::ok, 1},
        Case{{"textO", "kx", "Ok"}, "textOkxOk", "textOkx", E::ok, 2},
        Case{{"textO", "Syntax error"}, "textOSyntax error", "textOSyntax error", E::error, 1},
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

// Quiet output shows each answer as a file would hold it, ending in a line feed unless it is
// empty or has one; nothing follows an answer that went into a file.
TEST(QuietAnswer, EndsInALineFeedAndNoPrompt) {
  AnswerRules quiet;
  quiet.quiet = true;
  const struct {
    std::vector<std::string> chunks;
    const char* passed;
    const char* closing;
  } cases[] = {{{"42\nOk"}, "42\n", ""},
               {{"4", "2O", "k"}, "42", "\n"},
               {{"Ok"}, "", ""},
               {{"Syntax error"}, "Syntax error", "\n"}};
  for (const auto& c : cases) {
    const Outcome console = feed(c.chunks, quiet, Destination::console);
    EXPECT_EQ(console.passed, c.passed);
    EXPECT_EQ(console.closing, c.closing) << c.passed;
    EXPECT_EQ(feed(c.chunks, quiet, Destination::file).closing, "");
  }
}

// Every way of cutting `answer` into chunks: in two at each byte, and byte by byte.
std::vector<std::vector<std::string>> splits(const std::string& answer) {
  std::vector<std::vector<std::string>> all{{answer}};
  for (std::size_t at = 1; at < answer.size(); ++at) {
    all.push_back({answer.substr(0, at), answer.substr(at)});
  }
  std::vector<std::string> bytes;
  for (const char c : answer) {
    bytes.emplace_back(1, c);
  }
  all.push_back(bytes);
  return all;
}

struct Marked {
  const char* name;
  std::string end_marker;
  std::string error_marker;  // empty: none
  std::string answer;
  AnswerEnd end;
  std::string file;  // what a file holds
};

void PrintTo(const Marked& m, std::ostream* os) {
  *os << m.name;
}

class Markers : public testing::TestWithParam<Marked> {};

// An answer ends only at its very end, however the chunks cut it, and a file holds exactly the
// answer less its end marker, or a whole error answer.
TEST_P(Markers, EndAnswersAcrossEveryChunkBoundary) {
  const Marked& m = GetParam();
  AnswerRules rules;
  rules.end_marker = m.end_marker;
  if (!m.error_marker.empty()) {
    rules.error_marker = m.error_marker;
  }
  rules.prompt = "> ";
  for (const auto& chunks : splits(m.answer)) {
    SCOPED_TRACE(testing::PrintToString(chunks));
    const Outcome console = feed(chunks, rules, Destination::console);
    EXPECT_EQ(console.end, m.end);
    EXPECT_EQ(console.ended_at, chunks.size() - 1);
    EXPECT_EQ(console.passed, m.answer);
    const Outcome file = feed(chunks, rules, Destination::file);
    EXPECT_EQ(file.passed, m.file);
    EXPECT_EQ(file.end, m.end);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Custom, Markers,
    testing::Values(Marked{"at_ok", "OK\r\n", "ERROR\r\n", "\r\n+CSQ: 20,0\r\n\r\nOK\r\n", E::ok,
                           "\r\n+CSQ: 20,0\r\n\r\n"},
                    Marked{"at_error", "OK\r\n", "ERROR\r\n", "\r\nERROR\r\n", E::error,
                           "\r\nERROR\r\n"},
                    Marked{"marker_beginnings_inside", "OK\r\n", "ERROR\r\n",
                           "BOOK\rOK\r\r\nOK\r\n", E::ok, "BOOK\rOK\r\r\n"},
                    Marked{"a_marker_that_repeats_its_start", "aab", "", "xaaaab", E::ok, "xaa"},
                    Marked{"a_line_end_as_the_marker", "\n", "", "one line\n", E::ok, "one line"},
                    Marked{"the_default_with_an_error_marker", "Ok", "FAIL", "bad\nFAIL", E::error,
                           "bad\nFAIL"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Markers, ErrorAnswersEndInALineOfTheirOwnBeforeThePrompt) {
  AnswerRules rules;
  rules.end_marker = "OK\r\n";
  rules.error_marker = "ERROR\r\n";
  rules.prompt = "> ";
  EXPECT_EQ(feed({"\r\nERROR\r\n"}, rules, Destination::console).closing, "> ");
  EXPECT_EQ(feed({"OK\r\n"}, rules, Destination::console).closing, "> ");
  EXPECT_EQ(feed({"OK\r\n"}, rules, Destination::file).closing, "> ");
  rules.error_marker = "ERROR";
  EXPECT_EQ(feed({"ERROR"}, rules, Destination::file).closing, "\n> ");
}

// "Syntax error" is the reference server's error answer only where nothing else says what one is:
// an error marker or an error line takes its place, and then it is text like any other.
TEST(Markers, SyntaxErrorIsAnAnswerOfItsOwnOnlyWithoutOtherErrorRules) {
  const LinePattern error_line("^ERR");
  AnswerRules plain;
  EXPECT_EQ(feed({"Syntax error"}, plain, Destination::console).end, AnswerEnd::error);
  AnswerRules with_marker;
  with_marker.error_marker = "FAIL";
  AnswerRules with_line;
  with_line.error_line = &error_line;
  for (const AnswerRules* rules : {&with_marker, &with_line}) {
    const Outcome o = feed({"Syntax error", "\nOk"}, *rules, Destination::console);
    EXPECT_EQ(o.end, AnswerEnd::ok);
    EXPECT_EQ(o.ended_at, 1u);
  }
}

}  // namespace
