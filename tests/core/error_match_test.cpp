// The error match with and without a warning match, over an answer's lines fed whole, a byte at a
// time and in random pieces: a warning has the form of an error, and makes no error answer.
#include "client/core/error_match.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct Case {
  const char* answer;
  bool with_warnings;
  bool error;
};

TEST(ErrorMatch, AWarningIsNoErrorWhateverTheCut) {
  const LinePattern errors("^%\\s");
  const LinePattern warnings("^%\\s+([Ww]arning\\b|.* is deprecated)");
  const Case cases[] = {
      {"% Unknown command\r\n", false, true},
      {"% Unknown command\r\n", true, true},
      {"% \"log monitor\" is deprecated and does nothing.\r\n", false, true},
      {"% \"log monitor\" is deprecated and does nothing.\r\n", true, false},
      {"% Warning: bits\r\nfine\r\n", true, false},
      // A warning before an error, each on its line, and lines that are neither.
      {"% Warning: bits\r\n% Unknown command\r\n", true, true},
      {"Warning: not the device's form\r\n% Unknown command\r\n", true, true},
      {"up\r\ndown\r\n", true, false},
      // A line is judged once it has ended: a prompt behind the error is no line yet.
      {"% Unknown\r\nr1# ", true, true},
      {"% Warning: bits\r\n% r1# ", true, false},
  };
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (const Case& c : cases) {
    for (int how = 0; how < 3; ++how) {
      SCOPED_TRACE(std::string(c.answer) + (c.with_warnings ? ", with warnings" : "") +
                   (how == 0   ? ", whole"
                    : how == 1 ? ", byte by byte"
                               : ", random, seed " + std::to_string(seed)));
      ErrorMatch match(&errors, c.with_warnings ? &warnings : nullptr);
      const std::string answer = c.answer;
      for (std::size_t at = 0; at < answer.size();) {
        const std::size_t size = how == 0 ? answer.size()
                                 : how == 1
                                     ? 1
                                     : std::uniform_int_distribution<std::size_t>(1, 7)(random);
        match.take(std::string_view(answer).substr(at, size));
        at += size;
      }
      EXPECT_EQ(match.matched(), c.error);
    }
  }
}

}  // namespace
