// The targets of --hosts, and the lines of one target among many.
#include "client/process/hosts_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/output/prefixed_lines.h"

namespace {

std::vector<std::string> shown(const HostsFile& file) {
  std::vector<std::string> names;
  for (const HostsTarget& target : file.targets) {
    names.push_back(target.shown + "=" + target.host + "," + std::to_string(target.port));
  }
  return names;
}

TEST(HostsFile, ReadsEitherFormSkippingBlankLinesAndComments) {
  const HostsFile file = read_hosts_file(
      "127.0.0.1:4000\n"
      "# the rack\n"
      "\n"
      "   \t\n"
      "  localhost 4001  \r\n"
      "rack-7.lab:65617\n"
      "127.0.0.2\t4002",
      false);
  EXPECT_EQ(file.refusal, "");
  EXPECT_EQ(shown(file),
            (std::vector<std::string>{
                "127.0.0.1:4000=127.0.0.1,4000", "localhost:4001=localhost,4001",
                "rack-7.lab:65617=rack-7.lab,65617", "127.0.0.2:4002=127.0.0.2,4002"}));
}

TEST(HostsFile, AByteOrderMarkAtTheStartIsNoPartOfTheFirstHost) {
  const HostsFile file = read_hosts_file(
      "\xEF\xBB\xBF"
      "127.0.0.1:4000\n\xEF\xBB\xBF"
      "127.0.0.2:4000\n",
      false);
  EXPECT_EQ(file.refusal, "");
  EXPECT_EQ(shown(file), (std::vector<std::string>{"127.0.0.1:4000=127.0.0.1,4000",
                                                   "\xEF\xBB\xBF"
                                                   "127.0.0.2:4000=\xEF\xBB\xBF"
                                                   "127.0.0.2,4000"}));
}

TEST(HostsFile, TakesIpv6InBracketsWithResolve) {
  const HostsFile file = read_hosts_file("[::1]:4000\n::1 4001\n[fe80::1%lo] 4002\n", true);
  EXPECT_EQ(file.refusal, "");
  EXPECT_EQ(shown(file), (std::vector<std::string>{"[::1]:4000=::1,4000", "[::1]:4001=::1,4001",
                                                   "[fe80::1%lo]:4002=fe80::1%lo,4002"}));
}

TEST(HostsFile, RefusesABadLineWithItsNumber) {
  const struct {
    const char* text;
    bool resolve;
    const char* refusal;
  } cases[] = {
      {"127.0.0.1:4000\n127.0.0.1\n", false, "line 2: not HOST PORT or HOST:PORT: '127.0.0.1'"},
      {"# one\n127.0.0.1 40x\n", false, "line 2: not a port number: '127.0.0.1 40x'"},
      {"127.0.0.1:\n", false, "line 1: not a port number: '127.0.0.1:'"},
      {"127.0.0.1 4000 5\n", false, "line 1: not HOST PORT or HOST:PORT: '127.0.0.1 4000 5'"},
      {":4000\n", false, "line 1: not HOST PORT or HOST:PORT: ':4000'"},
      {"127.0.0.1:99999999999\n", false, "line 1: not a port number: '127.0.0.1:99999999999'"},
      {"::1:4000\n", true, "line 1: not HOST PORT or HOST:PORT: '::1:4000'"},
      {"[::1]:4000\n", false, "line 1: an IPv6 address needs --resolve: '[::1]:4000'"},
  };
  for (const auto& c : cases) {
    const HostsFile file = read_hosts_file(c.text, c.resolve);
    EXPECT_EQ(file.refusal, c.refusal) << c.text;
    EXPECT_TRUE(file.targets.empty());
  }
  // A long line is quoted by its start, never inside a UTF-8 character.
  const std::string long_line = std::string(79, 'x') + "\xC3\xA9" + std::string(10000000, 'y');
  EXPECT_EQ(read_hosts_file(long_line, false).refusal,
            "line 1: not HOST PORT or HOST:PORT: '" + std::string(79, 'x') + "...'");
  const std::string just_fits(80, 'z');
  EXPECT_EQ(read_hosts_file(just_fits, false).refusal,
            "line 1: not HOST PORT or HOST:PORT: '" + just_fits + "'");
}

TEST(PrefixedLines, EachWholeLineGoesOutBehindItsTargetAtOnce) {
  // The same text cut at every byte gives the same lines, each only once it is whole.
  const std::string text = "0x0000: 0x01\n0x0010: 0x02\nlast";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    PrefixedLines lines("h:1: ");
    std::string out;
    lines.take(text.substr(0, cut), out);
    const std::size_t whole_before = out.size();
    EXPECT_EQ(out.find("last"), std::string::npos);
    lines.take(text.substr(cut), out);
    EXPECT_GE(out.size(), whole_before);
    lines.failure("Exception - Could not read from socket.\n", out);
    EXPECT_EQ(out,
              "h:1: 0x0000: 0x01\nh:1: 0x0010: 0x02\nh:1: last\n"
              "h:1: ! Exception - Could not read from socket.\n");
  }
  PrefixedLines lines("h:1: ");
  std::string out;
  lines.take("a\n\nb", out);
  lines.finish(out);
  lines.finish(out);
  EXPECT_EQ(out, "h:1: a\nh:1: \nh:1: b\n");
}

}  // namespace
