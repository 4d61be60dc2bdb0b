/*
 * Runs classify_arguments over two tables of command lines and checks the outcome, the port and
 * the host. A case lists the arguments alone, and the test body puts the program name in front
 * before the call. The first table is about which argument becomes the host and which the port,
 * the second about which texts count as a port. The test at the end covers a refused port text
 * that becomes the host.
 */
#include "client/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  std::vector<const char*> args;  // after the invocation name
  ArgumentsOutcome outcome;
  const char* host;  // nullptr: none
  int port;
};

// googletest finds this by argument-dependent lookup and shows the arguments in a failure message
// instead of the raw bytes of the case.
void PrintTo(const Case& c, std::ostream* os) {
  for (const char* a : c.args) {
    *os << '"' << a << "\" ";
  }
}

class ClassifyArguments : public testing::TestWithParam<Case> {};

TEST_P(ClassifyArguments, SortsHostAndPort) {
  const Case& c = GetParam();
  std::vector<const char*> argv{"cmdcon"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  const Arguments a = classify_arguments(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(a.outcome, c.outcome);
  // Without a run the port and host are not compared, so nullptr and 0 in those rows are only
  // fillers.
  if (c.outcome != ArgumentsOutcome::run) {
    return;
  }
  EXPECT_EQ(a.port, c.port);
  if (c.host == nullptr) {
    EXPECT_FALSE(a.host.has_value());
  } else {
    // ASSERT leaves the test here, before the next line would dereference an empty optional.
    ASSERT_TRUE(a.host.has_value());
    EXPECT_EQ(*a.host, c.host);
  }
}

// Of two numbers the later one wins. A port in third place does not count, as "a", "b", "81"
// shows, while extra arguments after a host and port change nothing.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ClassifyArguments,
    testing::Values(Case{{}, ArgumentsOutcome::usage, nullptr, 0},
                    Case{{"81"}, ArgumentsOutcome::run, nullptr, 81},
                    Case{{"127.0.0.3"}, ArgumentsOutcome::no_port, nullptr, 0},
                    Case{{"127.0.0.3", "81"}, ArgumentsOutcome::run, "127.0.0.3", 81},
                    Case{{"81", "127.0.0.3"}, ArgumentsOutcome::run, "127.0.0.3", 81},
                    Case{{"81", "82"}, ArgumentsOutcome::run, nullptr, 82},
                    Case{{"a", "b"}, ArgumentsOutcome::no_port, nullptr, 0},
                    Case{{"127.0.0.3", "81", "x", "y"}, ArgumentsOutcome::run, "127.0.0.3", 81},
                    Case{{"a", "b", "81"}, ArgumentsOutcome::no_port, nullptr, 0}));

// An empty second argument turns port 81 into 0. The upper bound is the largest 32-bit int, not
// 65535: 65617 comes back as it is and not as 65617 - 65536 = 81.
INSTANTIATE_TEST_SUITE_P(
    PortTexts, ClassifyArguments,
    testing::Values(Case{{"", "81"}, ArgumentsOutcome::run, nullptr, 81},
                    Case{{"81", ""}, ArgumentsOutcome::run, nullptr, 0},
                    Case{{"080"}, ArgumentsOutcome::run, nullptr, 80},
                    Case{{"65617"}, ArgumentsOutcome::run, nullptr, 65617},
                    Case{{"2147483647"}, ArgumentsOutcome::run, nullptr, 2147483647},
                    Case{{"2147483648"}, ArgumentsOutcome::no_port, nullptr, 0},
                    Case{{"99999999999"}, ArgumentsOutcome::no_port, nullptr, 0},
                    Case{{"+81"}, ArgumentsOutcome::no_port, nullptr, 0},
                    Case{{"-1"}, ArgumentsOutcome::no_port, nullptr, 0},
                    Case{{"0x10"}, ArgumentsOutcome::no_port, nullptr, 0},
                    Case{{"81 "}, ArgumentsOutcome::no_port, nullptr, 0}));

// "+81" is no port by itself, so beside the port 82 it is taken as the host.
TEST(ClassifyArguments, KeepsTheHostOfAPlusSignedPort) {
  const char* argv[] = {"cmdcon", "+81", "82"};
  const Arguments a = classify_arguments(3, argv);
  ASSERT_EQ(a.outcome, ArgumentsOutcome::run);
  EXPECT_EQ(a.host.value_or(""), "+81");
}

}  // namespace
