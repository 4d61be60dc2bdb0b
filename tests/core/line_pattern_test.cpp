// Line patterns: what they match, against the standard library's own ECMAScript engine on short
// lines; the forms refused with their reasons; and lines that a backtracking engine takes
// exponential time or deep recursion over, judged at once.
#include "client/core/line_pattern.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace {

// Gives the answer `found_in` is held to. The match is a search, so a pattern may match anywhere
// in the line unless it carries its own `^` or `$`. std::regex throws on a pattern it refuses, so
// only patterns it accepts can go through here.
bool oracle(const std::string& pattern, const std::string& line) {
  return std::regex_search(line, std::regex(pattern, std::regex::ECMAScript));
}

// Crosses every pattern with every line and takes the expected answer from `oracle`, so no results
// are written down. A new entry in either table is tested against the whole of the other.
TEST(LinePattern, MatchesAsECMAScriptDoes) {
  const std::vector<std::string> patterns = {"^\\d{3}( |$)",
                                             "^[45]\\d\\d( |$)",
                                             "^OK( MPD |$)",
                                             "^ACK ",
                                             "OK$",
                                             "^$",
                                             "",
                                             "a|b|^c",
                                             "^(END|STORED|VERSION .*|[0-9]+)$",
                                             "^(ERROR|\\+CME ERROR: .*)$",
                                             "x{2,3}y",
                                             "x{2}",
                                             "x{0,}",
                                             "(ab)+c",
                                             "(a|ab)(c|bcd)d",
                                             "[^a-c]z",
                                             "[a\\-c]",
                                             "[\\d.]+",
                                             "[]a]",
                                             "[^]",
                                             "\\bword\\b",
                                             "\\Bo\\B",
                                             "^\\s*\\S+\\s*$",
                                             "\\w+@\\w+",
                                             "a.c",
                                             "\\x41\\u0042",
                                             "\\t",
                                             "(?:a|b)*c",
                                             "a*?b",
                                             "(a*)*$",
                                             "^(a|a)*$",
                                             "(a+)+$",
                                             "[.]",
                                             "\\.",
                                             "}]"};
  // The carriage return in `a\rc` is there for `a.c`: the ECMAScript dot does not match a line
  // terminator, so `abc` matches and `a\rc` does not.
  const std::vector<std::string> lines = {"",
                                          "250 ok",
                                          "250-more",
                                          "550 no",
                                          "OK",
                                          "OK MPD 0.23",
                                          "ACK [5@0]",
                                          "x OK",
                                          "END",
                                          "42",
                                          "VERSION 1.6",
                                          "ERROR",
                                          "+CME ERROR: 10",
                                          "xxy",
                                          "xxxxy",
                                          "ababc",
                                          "abcdd",
                                          "dz",
                                          "az",
                                          "-",
                                          "a-c",
                                          "1.5",
                                          "]",
                                          "a word!",
                                          "wordy",
                                          "foo",
                                          "  one  ",
                                          "a b",
                                          "me@host",
                                          "abc",
                                          "a\rc",
                                          "AB",
                                          "\t",
                                          "aab",
                                          "aaaa",
                                          "aaa!",
                                          "a{,2}",
                                          "a{1",
                                          "}]",
                                          "xy",
                                          "."};
  for (const std::string& pattern : patterns) {
    // Built once and reused for all the lines, so an answer that depended on the lines judged
    // before it would show up as a mismatch. The oracle builds a new regex on each call.
    const LinePattern ours(pattern);
    for (const std::string& line : lines) {
      EXPECT_EQ(ours.found_in(line), oracle(pattern, line)) << pattern << " in " << line;
    }
  }
  // A brace that begins no count is a byte, as browsers read it; a named group is a group.
  EXPECT_TRUE(LinePattern("a{,2}").found_in("a{,2}"));
  // The `$` after the unfinished count is still an anchor; only the brace becomes an ordinary
  // byte.
  EXPECT_TRUE(LinePattern("^a{1$").found_in("a{1"));
  // Asserted without the oracle, because the grammar std::regex implements has no named groups.
  EXPECT_TRUE(LinePattern("(?<name>x)y").found_in("xy"));
}

TEST(LinePattern, RefusesWhatCannotBeJudgedInLinearTimeAndBadSyntaxWithTheReason) {
  const struct {
    const char* pattern;
    // The whole text of the exception's `what()`, compared exactly, so rewording a message means
    // changing it here too.
    const char* reason;
  } cases[] = {
      {"(a)\\1", "back-references cannot be judged in linear time"},
      {"(?<n>a)\\k<n>", "back-references cannot be judged in linear time"},
      {"a(?=b)", "lookahead and lookbehind cannot be judged in linear time"},
      {"a(?!b)", "lookahead and lookbehind cannot be judged in linear time"},
      {"(?<=a)b", "lookahead and lookbehind cannot be judged in linear time"},
      {"(unclosed", "missing )"},
      {"a)", "unmatched )"},
      {"[abc", "missing ]"},
      {"*a", "nothing to repeat before *"},
      {"a**", "nothing to repeat before *"},
      {"^*", "nothing to repeat before *"},
      {"{2}", "nothing to repeat before {"},
      {"a{3,2}", "counts out of order in {3,2}"},
      {"a{1001}", "a count above 1000"},
      {"[z-a]", "a range out of order in [...]"},
      {"\\q", "unknown escape \\q"},
      {"a\\", "\\ at the end"},
      {"\\x4", "\\x needs two hex digits"},
      {"\\u0100", "\\u needs four hex digits, at most 00FF for a byte"},
      // Each byte past the automaton's bound costs a pass over the steps: a pattern that would
      // cost tens of microseconds a byte is refused, not judged for a minute.
      {"(a{1000}){1000}",
       "the pattern is too large to judge at every byte: more than 1024 steps "
       "(repeats count each time)"},
      {"(a|b)*a(a|b){1000}c",
       "the pattern is too large to judge at every byte: more than 1024 "
       "steps (repeats count each time)"},
  };
  // Two bounds meet in these cases: `a{1001}` fails on the count itself, while each count in
  // `(a{1000}){1000}` is allowed and only their product, a million repeats, is refused.
  for (const auto& c : cases) {
    try {
      LinePattern pattern(c.pattern);
      // Reached only if the constructor returns. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.pattern << " was taken";
    } catch (const PatternError& error) {
      // Only PatternError is caught; an exception of an unrelated type would leave the loop and
      // end the test with later cases untried.
      EXPECT_EQ(std::string(error.what()), c.reason) << c.pattern;
    }
  }
  // The 201 nested groups are balanced, so neither a missing nor an unmatched parenthesis explains
  // the refusal: it is the nesting that is too deep. Only the type of the exception is checked.
  EXPECT_THROW(LinePattern(std::string(201, '(') + std::string(201, ')')), PatternError);
}

// The lines that froze or crashed a backtracking engine: each byte costs a table look-up, with no
// recursion, so this test would take minutes or overflow the stack if that came back.
TEST(LinePattern, LinesThatDefeatBacktrackingAreJudgedAtOnce) {
  const std::string as(30, 'a');
  // The final `!` makes the match fail, which forces a backtracking engine to try both branches
  // for each `a`: 2^30 ways, about a billion.
  EXPECT_FALSE(LinePattern("^(a|a)*$|^END$").found_in(as + "!"));
  // Here the cost lies in the ways to split 30 letters into runs, 2^29 of them.
  EXPECT_FALSE(LinePattern("^(a+)+$").found_in(as + "!"));
  // 1,048,576 bytes, enough that one stack frame per byte would be likely to exhaust the stack.
  const std::string long_line(1 << 20, 'a');
  EXPECT_TRUE(LinePattern("^(a|b)*$").found_in(long_line));
  EXPECT_TRUE(LinePattern("^.*$").found_in(long_line));
  // With no `^`, a backtracking engine could scan the rest of the line again from each start, some
  // 2^39 steps before it gives up.
  EXPECT_FALSE(LinePattern(".*OK$").found_in(long_line));
  EXPECT_TRUE(LinePattern("(a+)+$").found_in(long_line));
  // A pattern whose states grow past what is kept is still judged rightly.
  const LinePattern many("(a|b)*a(a|b){14}$");
  std::string line;
  for (int i = 0; i < 5000; ++i) {
    // 7919 leaves 2 when divided by 13, so the letter depends on 2i modulo 13 and the line repeats
    // `aaabbbbaaabbb`. The largest product, about 39.6 million, fits an int.
    line += (i * 7919 % 13) < 6 ? 'a' : 'b';
  }
  // The `$` fixes where the match ends, so the pattern holds exactly when an `a` has 14 bytes
  // after it, the 15th byte from the end. That is index 4985, where 2i modulo 13 is 12, a `b`, so
  // the expected answer is false.
  EXPECT_EQ(many.found_in(line), line[line.size() - 15] == 'a');
  // The appended byte moves the deciding position on by one, to index 4986 of `line`. There 2i
  // modulo 13 is 1, an `a`, so this answer is true and the pair covers both outcomes.
  EXPECT_EQ(many.found_in(line + "b"), line[line.size() - 14] == 'a');
}

}  // namespace
