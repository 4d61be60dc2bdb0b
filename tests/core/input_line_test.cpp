/*
 * Checks, against exact expected values, where a typed line splits into a command and a redirect
 * target, how a command is classed, and which target means the console. The split runs over a
 * table of cases, one test a row, while the other two checks list their inputs in place.
 */
#include "client/core/input_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string line;
  std::string command;
  bool redirected;
  std::string target;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << '"' << c.line << '"';
}

class SplitRedirect : public testing::TestWithParam<Case> {};

TEST_P(SplitRedirect, CutsAtTheFirstSign) {
  const Case& c = GetParam();
  const SplitLine split = split_redirect(c.line);
  EXPECT_EQ(split.command, c.command);
  EXPECT_EQ(split.redirected, c.redirected);
  EXPECT_EQ(split.target, c.target);
}

// Spaces beside the sign go only where there is a sign: "  md 0  " stays whole, while "md 0   >
// out.txt  " gives "md 0" and "out.txt  ", trailing blanks kept. A tab before the sign stays with
// the command.
INSTANTIATE_TEST_SUITE_P(
    Lines, SplitRedirect,
    testing::Values(Case{"help", "help", false, ""}, Case{"  md 0  ", "  md 0  ", false, ""},
                    Case{"md 0   >   out.txt  ", "md 0", true, "out.txt  "},
                    Case{"md 0>out", "md 0", true, "out"}, Case{"a>b c", "a", true, "b c"},
                    Case{"a > b > c", "a", true, "b > c"}, Case{"md\t>f", "md\t", true, "f"},
                    Case{">f", "", true, "f"}, Case{"   >f", "", true, "f"},
                    Case{"md >   ", "md", true, ""}, Case{"md >", "md", true, ""},
                    Case{"md > stdout", "md", true, "stdout"}, Case{"quit > f", "quit", true, "f"},
                    Case{"", "", false, ""}));

TEST(ClassifyCommand, KnowsOnlyExactQuitTerminateAndEmpty) {
  EXPECT_EQ(classify_command("quit"), LineKind::quit);
  EXPECT_EQ(classify_command(""), LineKind::empty);
  EXPECT_EQ(classify_command("terminate"), LineKind::terminate);
  for (const char* sent :
       {" quit", "Quit", "quit ", "QUIT", "terminate ", "Terminate", " ", "\t"}) {
    // The quotes in the message make blanks at either edge visible when a case fails.
    EXPECT_EQ(classify_command(sent), LineKind::send) << '"' << sent << '"';
  }
}

TEST(IsConsoleTarget, IsExactlyStdout) {
  EXPECT_TRUE(is_console_target("stdout"));
  EXPECT_FALSE(is_console_target("STDOUT"));
  EXPECT_FALSE(is_console_target("stdout "));
  EXPECT_FALSE(is_console_target(""));
}

}  // namespace
