#include "client/core/telnet.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

const std::string iac = "\xff", will = "\xfb", wont = "\xfc", do_ = "\xfd", dont = "\xfe";
const std::string echo = "\x01", sga = "\x03", linemode = "\x22";

struct Filtered {
  std::string data;
  std::string replies;
  bool echoes;
};

Filtered filtered(const std::vector<std::string>& pieces) {
  TelnetFilter filter;
  Filtered f;
  for (const auto& piece : pieces) {
    filter.take(piece, f.data, f.replies);
  }
  f.echoes = filter.server_echoes();
  return f;
}

// OpenOCD's greeting: it offers to echo and to suppress go-ahead, asks the client to suppress
// go-ahead and not to echo. The client takes the two offers and declines the request, however the
// receives cut the bytes.
TEST(Telnet, NegotiatesAsALineModeClientWhateverTheCuts) {
  const std::string greeting = iac + will + sga + iac + will + echo + iac + do_ + sga + iac + dont +
                               echo + "Open On-Chip Debugger\r\n\r> ";
  const std::string replies = iac + do_ + sga + iac + do_ + echo + iac + wont + sga;
  for (std::size_t cut = 0; cut <= greeting.size(); ++cut) {
    const Filtered f = filtered({greeting.substr(0, cut), greeting.substr(cut)});
    EXPECT_EQ(f.data, "Open On-Chip Debugger\r\n\r> ") << cut;
    EXPECT_EQ(f.replies, replies) << cut;
    EXPECT_TRUE(f.echoes);
  }
  std::vector<std::string> bytes;
  for (const char c : greeting) {
    bytes.emplace_back(1, c);
  }
  EXPECT_EQ(filtered(bytes).replies, replies);
}

TEST(Telnet, RefusesEveryOtherOptionAndAnswersOnlyChanges) {
  const Filtered f =
      filtered({iac + will + linemode + iac + do_ + linemode + iac + will + echo + iac + will +
                echo + iac + wont + echo + iac + wont + echo + iac + dont + sga});
  EXPECT_EQ(f.replies,
            iac + dont + linemode + iac + wont + linemode + iac + do_ + echo + iac + dont + echo);
  EXPECT_FALSE(f.echoes);
  EXPECT_EQ(f.data, "");
}

// IAC IAC is a 0xFF byte of data; other commands and subnegotiations are taken out; a zero byte
// is no data.
TEST(Telnet, KeepsDataOnly) {
  const Filtered f =
      filtered({"a" + iac + iac + "b" + iac + "\xf1" + "c" + iac + "\xfa\x18\x01" + iac + iac +
                "x" + iac + "\xf0" + "d\r"s + std::string(1, '\0') + "e"});
  EXPECT_EQ(f.data,
            "a\xff"
            "bcd\re");
  EXPECT_EQ(f.replies, "");
  EXPECT_EQ(telnet_escaped("a\xff"
                           "b"),
            "a\xff\xff"
            "b");
}

}  // namespace
