// The server's commands and answers, without any networking.
#include "server/commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Each test gets a fresh session and state, while the commands within one test share them, so a
// radix or a byte set by one run is seen by the next.
class Commands : public testing::Test {
 protected:
  std::string run(const std::string& command) {
    return whole_text(run_command(command, session, state));
  }

  Session session;
  ServerState state;
};

TEST_F(Commands, EvaluateInTheSessionsRadix) {
  EXPECT_EQ(run("eval 6*7"), "0x2a\nOk");
  EXPECT_EQ(run("radix"), "radix 16\nOk");
  EXPECT_EQ(run("RADIX 2"), "radix 2\nOk");
  EXPECT_EQ(run("eval 0x2a"), "0b101010\nOk");
  EXPECT_EQ(run("radix 8"), "radix 8\nOk");
  EXPECT_EQ(run("Eval 2ah"), "0o52\nOk");
  // Input is decimal unless marked, whatever the session's radix, which only shapes the output;
  // 0ah is hexadecimal, so this asks for radix 10.
  EXPECT_EQ(run("radix 0ah"), "radix 10\nOk");
  EXPECT_EQ(run("eval 14h"), "20\nOk");
  EXPECT_EQ(run("radix 3"), "Error: radix must be 2, 8, 10 or 16\nOk");
  EXPECT_EQ(run("eval 1/0"), "Error: division by zero\nOk");
}

TEST_F(Commands, IgnoreSurroundingBlanks) {
  EXPECT_EQ(run(" \t eval 1+1\r\n"), "0x2\nOk");
  EXPECT_EQ(run("\r\n"), "Ok");
}

TEST_F(Commands, WorkOnTheSharedMemory) {
  EXPECT_EQ(run("mw 0x10 1 2 0ffh"), "Ok");
  EXPECT_EQ(run("md 0x10 4"), "0x0010: 0x01 0x02 0xff 0x00\nOk");
  EXPECT_EQ(run("fill 0 3 0x7"), "Ok");
  EXPECT_EQ(run("md 0 3"), "0x0000: 0x07 0x07 0x07\nOk");
  EXPECT_EQ(run("md 65535 1"), "0xffff: 0x00\nOk");
  // Decimal dumps pad with blanks instead of zeros, the address to five places and each byte to
  // three, so the columns stay aligned.
  session.radix = Radix::decimal;
  EXPECT_EQ(run("md 16 3"), "   16:   1   2 255\nOk");

  const std::string dump = run("md 0");
  // The last row's newline comes before Ok, so line ends count rows: four without a count, and
  // 65536 bytes at 16 a row make 4096.
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 4);
  const std::string whole = run("md 0 65536");
  EXPECT_EQ(std::count(whole.begin(), whole.end(), '\n'), 4096);
}

TEST_F(Commands, ReportRangesAndValuesThatCannotBeServed) {
  const std::string range = "Error: address range past the end of memory\nOk";
  EXPECT_EQ(run("md 65535 2"), range);
  EXPECT_EQ(run("md 0x10000"), range);
  // The address is the largest 64-bit value; adding the count of 2 would wrap round to 1, so a
  // range check on that sum would let it through.
  EXPECT_EQ(run("md 18446744073709551615 2"), range);
  EXPECT_EQ(run("mw 65535 1 2"), range);
  EXPECT_EQ(run("fill 65000 1000 0"), range);
  EXPECT_EQ(run("fill 0x10000 1 1"), range);
  EXPECT_EQ(run("md 0 0"), "Error: count must be 1 to 65536\nOk");
  // Both the address and the count are bad here: the count is judged first, so its error is the
  // one reported.
  EXPECT_EQ(run("fill 0x10000 0 1"), "Error: count must be 1 to 65536\nOk");
  EXPECT_EQ(run("fill 0 65537 1"), "Error: count must be 1 to 65536\nOk");
  EXPECT_EQ(run("md 0 65537"), "Error: count must be 1 to 65536\nOk");
  EXPECT_EQ(run("mw 0 256"), "Error: value 0x100 does not fit in a byte\nOk");
  EXPECT_EQ(run("fill 0 1 256"), "Error: value 0x100 does not fit in a byte\nOk");
  EXPECT_EQ(run("md 0 1"), "0x0000: 0x00\nOk");  // nothing was written by the refused ones
}

TEST_F(Commands, AnswerSyntaxErrorToWhatTheyCannotParse) {
  for (const char* bad :
       {"bogus", "md", "md x", "md 1 2 3", "mw 0", "fill 0 1", "help me", "eval", "eval 1 +",
        "radix 1 2", "info now", "terminate now", "md 0\x01", "ok", "OK"}) {
    EXPECT_EQ(run(bad), "Syntax error") << bad;
  }
  // The explicit length of 5 keeps the zero byte and what follows it; built from the bare literal,
  // the string would end at "md", which is already refused above for lacking an address.
  EXPECT_EQ(run(std::string("md\0 0", 5)), "Syntax error");
}

// What the server reports in each radix reads back as input, and every operator has a form
// that a client taking ">" for a redirect can send.
TEST_F(Commands, ReadBackWhatTheyReportAndShiftInWords) {
  for (const Radix radix : {Radix::binary, Radix::octal, Radix::decimal, Radix::hex}) {
    session.radix = radix;
    const std::string shown = run("eval 1234");
    session.radix = Radix::decimal;
    // Dropping the last 3 characters, the newline and Ok, leaves the number alone: in hex 0x4d2,
    // which must evaluate to 1234 again.
    EXPECT_EQ(run("eval " + shown.substr(0, shown.size() - 3)), "1234\nOk") << shown;
  }
  // Shifts group from the left: 1 shl 4 is 16, and 16 shr 2 is 4. Grouped from the right it would
  // be 1 shl 1, which is 2.
  EXPECT_EQ(run("eval 1 shl 4 shr 2"), "4\nOk");
  EXPECT_EQ(run("eval 3 SHL 1 + 1"), "12\nOk");  // below + and -, as << is
  EXPECT_EQ(run("eval (1 << 4) >> 2"), "4\nOk");
  EXPECT_EQ(run("eval 1 shlx 4"), "Syntax error");
  const std::string help = run("help");
  EXPECT_NE(help.find("shl"), std::string::npos);
  EXPECT_NE(help.find("at most 200 deep"), std::string::npos);
  EXPECT_NE(help.find("0b101010"), std::string::npos);
}

TEST_F(Commands, TerminateAsksTheServerToStop) {
  // Calls run_command directly because run keeps only the text, and the request to stop is a flag
  // beside it.
  const Answer a = run_command("terminate", session, state);
  EXPECT_TRUE(a.terminate);
  EXPECT_EQ(a.text, "cmdcon-server stopping\nOk");
  EXPECT_FALSE(a.dump.has_value());
  EXPECT_FALSE(run_command("info", session, state).terminate);
}

TEST_F(Commands, InfoCountsCommands) {
  run("help");
  state.clients = 3;
  const std::string info = run("info");
  EXPECT_NE(info.find("cmdcon-server " CMDCON_VERSION "\n"), std::string::npos);
  EXPECT_NE(info.find("clients 3\n"), std::string::npos);
  // The info command counts itself, so help and info make 2.
  EXPECT_NE(info.find("commands 2\n"), std::string::npos);
}

// The client knows an answer has ended when it ends in "Ok", so no answer may hold those two
// bytes anywhere else, nor be mistaken for "Syntax error" in part.
TEST_F(Commands, NoAnswerHoldsTheEndMarkerBeforeItsEnd) {
  run("fill 0 65536 0x4f");  // 'O' everywhere
  for (const Radix radix : {Radix::binary, Radix::octal, Radix::decimal, Radix::hex}) {
    session.radix = radix;
    // The order matters: the fill at the end puts back the byte that "mw 0 1" changed, so the next
    // radix also starts with 0x4f throughout.
    for (const char* command :
         {"help", "radix", "eval 0x4f6b", "eval 1/0", "md 0 65536", "mw 0 300", "md 65535 9",
          "radix 5", "info", "terminate", "mw 0 1", "fill 0 1 0x4f"}) {
      // "radix 5" must be refused without touching the session, or the commands after it would be
      // tested in the wrong radix.
      ASSERT_EQ(session.radix, radix) << command;
      const std::string answer = run(command);
      ASSERT_GE(answer.size(), 2u);
      const std::string text = answer.substr(0, answer.size() - 2);
      EXPECT_EQ(answer.substr(answer.size() - 2), "Ok") << command;
      EXPECT_EQ(text.find("Ok"), std::string::npos) << command;
      EXPECT_EQ(text.find("Syntax error"), std::string::npos) << command;
      // The marker stands on a line of its own, or is the whole answer when a command such as fill
      // has nothing to show.
      EXPECT_TRUE(text.empty() || text.back() == '\n') << command;
    }
  }
}

}  // namespace
