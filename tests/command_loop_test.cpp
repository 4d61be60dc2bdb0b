// The command loop through the real binary against scripted listeners.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/client_run.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs the client against `server` (already scripted) with `input`, in `dir`.
ProcessResult session(ScriptedListener& server, const std::string& input, const TempDir& dir) {
  server.start();
  return run_client({std::to_string(server.port())}, input, dir.path());
}

struct Row {
  const char* name;
  std::string input;
  std::string expect;   // what the server must receive first
  std::string answer;   // what the server sends back
  std::string console;  // after the banner
  std::string file;     // the contents of "F"; "-" for no file
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

class ConsoleTable : public testing::TestWithParam<Row> {};

TEST_P(ConsoleTable, ShowsExactly) {
  const Row& row = GetParam();
  TempDir dir;
  ScriptedListener server;
  if (!row.expect.empty()) {
    server.expect(row.expect).send(row.answer);
  }
  const ProcessResult r = session(server, row.input, dir);
  EXPECT_EQ(r.out, banner + row.console);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(server.received(), row.expect);
  if (row.file == "-") {
    EXPECT_FALSE(dir.has("F"));
  } else {
    EXPECT_EQ(dir.read("F"), row.file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ConsoleTable,
    testing::Values(
        Row{"empty", "\nquit\n", "", "", "Ok> Ok> \n", "-"},
        Row{"answer", "help\nquit\n", "help", "a\nb\nOk", "Ok> a\nb\nOk> \n", "-"},
        Row{"redirected", "md 0 > F\nquit\n", "md 0", "a\nb\nOk", "Ok> Ok> \n", "a\nb\n"},
        Row{"syntax", "bad\nquit\n", "bad", "Syntax error", "Ok> Syntax error\nOk> \n", "-"},
        Row{"syntax_redirected", "bad>F\nquit\n", "bad", "Syntax error", "Ok> \nOk> \n",
            "Syntax error"},
        Row{"only_ok_redirected", "mw 0 1 >F\nquit\n", "mw 0 1", "Ok", "Ok> Ok> \n", ""},
        Row{"quit", "quit\n", "", "", "Ok> \n", "-"},
        Row{"quit_redirected", "quit > F\nquit>F\n", "", "", "Ok> \n", "-"},
        Row{"nothing_before_sign", "   > F\n>F\nquit\n", "", "", "Ok> Ok> Ok> \n", "-"},
        Row{"spaces_around_sign", "md 0   >   F\nquit\n", "md 0", "x\nOk", "Ok> Ok> \n", "x\n"},
        Row{"tab_kept", "md\t>F\nquit\n", "md\t", "x\nOk", "Ok> Ok> \n", "x\n"},
        Row{"stdout_is_console", "md > stdout\nquit\n", "md", "x\nOk", "Ok> x\nOk> \n", "-"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLoop, SendsAsTypedOneCommandAtATime) {
  TempDir dir;
  ScriptedListener server;
  server.expect(" quit").send("1Ok").expect("quit ").send("2Ok").expect("Quit").send("3Ok");
  const ProcessResult r = session(server, " quit\nquit \nQuit\nquit\n", dir);
  EXPECT_EQ(r.out, banner + "Ok> 1Ok> 2Ok> 3Ok> \n");
  EXPECT_EQ(server.received(), " quitquit Quit");
}

TEST(CommandLoop, RedirectNamesAreTakenAsTheyStand) {
  TempDir dir;
  dir.write("old", "previous contents, longer than the answer");
  ScriptedListener server;
  server.expect("a").send("1\nOk").expect("b").send("2\nOk").expect("c").send("3\nOk");
  server.expect("d").send("4\nOk");
  const ProcessResult r = session(server, "a > name  \nb>x c\nc > STDOUT\nd>old\nquit\n", dir);
  EXPECT_EQ(r.out, banner + "Ok> Ok> Ok> Ok> Ok> \n");
  // Windows drops the trailing spaces of a file name.
  EXPECT_EQ(dir.read(client_is_emulated() ? "name" : "name  "), "1\n");
  EXPECT_EQ(dir.read("x c"), "2\n");
  EXPECT_EQ(dir.read("STDOUT"), "3\n");
  EXPECT_EQ(dir.read("old"), "4\n");
}

TEST(CommandLoop, RelaysChunksAsTheyArrive) {
  TempDir dir;
  ScriptedListener server;
  server.expect("md").send("first\n").pause().send(std::string("\0hidden", 7)).pause();
  server.send("k").pause().send("ok").pause().send("Ok\n").pause().send("last\nOk");
  server.expect("md").send("a\n").pause().send("b\nOk");
  const ProcessResult r = session(server, "md\nmd > F\nquit\n", dir);
  EXPECT_EQ(r.out, banner + "Ok> first\nkokOk\nlast\nOk> Ok> \n");
  EXPECT_EQ(dir.read("F"), "a\nb\n");
}

TEST(CommandLoop, AChunkEndingInOkEndsTheAnswerThere) {
  TempDir dir;
  ScriptedListener server;
  server.expect("one").send("early Ok").pause().send("rest\nOk").expect("two");
  server.send("second\nOk");
  const ProcessResult r = session(server, "one\ntwo\nquit\n", dir);
  EXPECT_EQ(r.out, banner + "Ok> early Ok> rest\nOk> \n");
  EXPECT_EQ(server.received(), "onetwo");
}

TEST(CommandLoop, AFinalOkSplitOverTwoReceivesEndsTheAnswer) {
  TempDir dir;
  ScriptedListener server;
  const std::string text(499, 't');
  server.expect("a").send(text + "Ok");  // a 500-byte receive takes all but the "k"
  server.expect("b").send("xO").pause().send("k");
  server.expect("c").send("yO").pause().send("Kk\nOk");
  const ProcessResult r = session(server, "a\nb > F\nc > G\nquit\n", dir);
  EXPECT_EQ(r.out, banner + "Ok> " + text + "Ok> Ok> Ok> \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("F"), "x");
  EXPECT_EQ(dir.read("G"), "yOKk\n");
}

TEST(CommandLoop, LargeAnswersAndCommandsPassWhole) {
  TempDir dir;
  std::string answer;
  for (int i = 0; answer.size() < 3'000'000; ++i) {
    answer += "line " + std::to_string(i) + "\n";
  }
  const std::string command(200'000, 'c');
  ScriptedListener server;
  server.expect(command).send(answer + "Ok").expect("again").send(answer + "Ok");
  const ProcessResult r = session(server, command + "\nagain > F\nquit\n", dir);
  EXPECT_EQ(r.out, banner + "Ok> " + answer + "Ok> Ok> \n");
  EXPECT_EQ(dir.read("F"), answer);
  EXPECT_EQ(server.received(), command + "again");
}

TEST(CommandLoop, TerminateEndsTheRunAfterItsAnswer) {
  TempDir dir;
  ScriptedListener server;
  server.expect("terminate").send("Terminating\nOk");
  const ProcessResult r = session(server, "terminate\nhelp\nquit\n", dir);
  EXPECT_EQ(r.out, banner + "Ok> Terminating\nOk> \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(server.received(), "terminate");
}

TEST(CommandLoop, EndOfInputEndsTheRunAndALastLineNeedsNoLineFeed) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("1Ok").expect("b").send("2Ok");
  const ProcessResult r = session(server, "a\nb", dir);
  EXPECT_EQ(r.out, banner + "Ok> 1Ok> 2Ok> \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(server.received(), "ab");
}

TEST(CommandLoop, EmptyInputEndsAtOnce) {
  TempDir dir;
  ScriptedListener server;
  const ProcessResult r = session(server, "", dir);
  EXPECT_EQ(r.out, banner + "Ok> \n");
  EXPECT_EQ(r.status, 0);
}

TEST(CommandLoop, AClosedConnectionEndsTheRunWithStatusOne) {
  TempDir dir;
  ScriptedListener server;
  server.expect("md").send("partial\n").pause().close();
  const ProcessResult r = session(server, "md\nhelp\nquit\n", dir);
  EXPECT_EQ(r.out, banner + "Ok> partial\nException - Could not read from socket.\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.timed_out);
}

TEST(CommandLoop, AClosedConnectionKeepsWhatArrivedInTheFile) {
  TempDir dir;
  ScriptedListener server;
  server.expect("md").send("partial O").pause().close();
  const ProcessResult r = session(server, "md > F\nhelp\n", dir);
  EXPECT_EQ(r.out, banner + "Ok> Exception - Could not read from socket.\n\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.read("F"), "partial O");
}

TEST(CommandLoop, AFileThatCannotBeOpenedIsReportedAndTheAnswerShown) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("1\nOk").expect("b").send("2\nOk").expect("c").send("3\nOk");
  const ProcessResult r = session(server, "a > no/such/dir\nb >   \nc > F\nquit\n", dir);
  EXPECT_EQ(r.out, banner +
                       "Ok> Exception - Could not open file \"no/such/dir\"\n1\nOk> "
                       "Exception - Could not open file \"\"\n2\nOk> Ok> \n");
  EXPECT_EQ(dir.read("F"), "3\n");
}

TEST(CommandLoop, AFileThatRefusesWritesIsReportedAndTheAnswerShown) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("refused\nOk").expect("b").send("kept\nOk");
  const ProcessResult r = session(server, "a > /dev/full\nb > F\nquit\n", dir);
  EXPECT_EQ(r.out,
            banner + "Ok> Exception - Could not write to file \"/dev/full\"\nrefused\nOk> Ok> \n");
  EXPECT_EQ(dir.read("F"), "kept\n");
}

}  // namespace
