// The targets of --hosts, and the lines of one target among many.
#include "client/process/hosts_file.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "client/output/prefixed_lines.h"
#include "net/platform.h"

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

// Each target's file in --output-dir is named from the address, or the name, that its host text
// stands for and its port, never from the raw text: nothing in it reads as a folder, a parent
// or a device on any system.
TEST(HostsFile, NamesEachTargetsFileFromItsAddressAndPort) {
  const struct {
    const char* line;
    bool resolve;
    const char* file_name;
  } cases[] = {
      {"127.0.0.1:4000", false, "127.0.0.1_4000"},
      {"localhost 4000", false, "127.0.0.1_4000"},   // as the socket reads it
      {"127.0.0.1:69536", false, "127.0.0.1_4000"},  // the port's low 16 bits
      {"Rack-7.LAB:4000", true, "rack-7.lab_4000"},
      {"../victim:4000", false, "%2E.%2Fvictim_4000"},
      {"..\\victim:4000", false, "%2E.%5Cvictim_4000"},
      {"/etc/passwd:4000", false, "%2Fetc%2Fpasswd_4000"},
      {"a*b?<c>|\":4000", false, "a%2Ab%3F%3Cc%3E%7C%22_4000"},
      {"[::1]:4000", true, "%3A%3A1_4000"},
      {"[0:0::1]:4000", true, "%3A%3A1_4000"},
      {"con.example:4000", true, "%63on.example_4000"},
      {"LPT1:4000", true, "%6Cpt1_4000"},
  };
  for (const auto& c : cases) {
    if (std::string_view(c.line).find("::") != std::string_view::npos && !net::has_ipv6()) {
      continue;  // a build without IPv6 reads no IPv6 address, and names its text
    }
    const HostsFile file = read_hosts_file(c.line, c.resolve);
    ASSERT_EQ(file.refusal, "") << c.line;
    ASSERT_EQ(file.targets.size(), 1u);
    EXPECT_EQ(file.targets[0].file_name, c.file_name) << c.line;
  }
}

// The same address and port, however written, is one target: given again it is refused with
// both lines named, or with --allow-duplicates run again with a file of its own.
TEST(HostsFile, ATargetGivenAgainIsRefusedUnlessAllowed) {
  const struct {
    std::string text;
    bool resolve;
    const char* refusal;
  } cases[] = {
      {"127.0.0.1:23000\n127.0.0.1 23000\n", false,
       "line 2: the same target as line 1 (--allow-duplicates runs both): '127.0.0.1 23000'"},
      {"127.0.0.1:23000\n# x\n127.0.0.1:023000\n", false,
       "line 3: the same target as line 1 (--allow-duplicates runs both): '127.0.0.1:023000'"},
      {"127.0.0.1:23000\nlocalhost:88536\n", false,
       "line 2: the same target as line 1 (--allow-duplicates runs both): 'localhost:88536'"},
      {"[::1]:4000\n[0:0::1] 4000\n", true,
       "line 2: the same target as line 1 (--allow-duplicates runs both): '[0:0::1] 4000'"},
      {"Example.com:1\nexample.COM:1\n", true,
       "line 2: the same target as line 1 (--allow-duplicates runs both): 'example.COM:1'"},
  };
  for (const auto& c : cases) {
    if (c.text.find("::") != std::string::npos && !net::has_ipv6()) {
      continue;
    }
    EXPECT_EQ(read_hosts_file(c.text, c.resolve).refusal, c.refusal) << c.text;
  }
  const HostsFile allowed =
      read_hosts_file("127.0.0.1:23000\n127.0.0.1 23000\n127.0.0.1:023000\n", false, true);
  ASSERT_EQ(allowed.refusal, "");
  std::vector<std::string> names;
  for (const HostsTarget& target : allowed.targets) {
    names.push_back(target.file_name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"127.0.0.1_23000", "127.0.0.1_23000_2",
                                             "127.0.0.1_23000_3"}));
}

TEST(HostsFile, RefusesABadLineWithItsNumber) {
  const struct {
    std::string text;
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
      // A zero byte would shorten the address the system reads; an escape would reach the
      // terminal in the refusal itself.
      {std::string("127.0.0.1\0evil:4000\n", 20), false,
       "line 1: a host text holds a control character: '127.0.0.1\\x00evil:4000'"},
      {"127.0.0.1\x1b[2J:4000\n", false,
       "line 1: a host text holds a control character: '127.0.0.1\\x1B[2J:4000'"},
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

// A line longer than a piece goes out in pieces of exactly that size, the later ones marked,
// wherever the text is cut; a line of exactly a piece is one line.
TEST(PrefixedLines, ALongLineGoesOutInPiecesMarkedAfterTheFirst) {
  const std::string text = "0123456789ab\n01234567\nxyz";
  const std::string expected = "h:1: 01234567\nh:1+ 89ab\nh:1: 01234567\nh:1: xyz\nh:1: ! lost\n";
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    for (std::size_t second = cut; second <= text.size(); ++second) {
      PrefixedLines lines("h:1: ", 8);
      std::string out;
      lines.take(text.substr(0, cut), out);
      lines.take(text.substr(cut, second - cut), out);
      lines.take(text.substr(second), out);
      lines.failure("lost", out);
      EXPECT_EQ(out, expected) << cut << " " << second;
    }
  }
  PrefixedLines lines("h:1: ", 4);
  std::string out;
  lines.take("abcdefghij", out);
  lines.finish(out);
  EXPECT_EQ(out, "h:1: abcd\nh:1+ efgh\nh:1+ ij\n");
}

}  // namespace
