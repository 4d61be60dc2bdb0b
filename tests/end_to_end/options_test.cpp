// The options for scripts through the real client: help and version, refusals, time-outs,
// quiet output, commands on the command line and stopping at the first error.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/client_under_test.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/server_process.h"
#include "tests/support/socket_io.h"
#include "tests/support/temp_dir.h"

namespace {

std::string port_of(const ScriptedListener& server) {
  return std::to_string(server.port());
}

TEST(Options, HelpAndVersionGoToStandardOutput) {
  for (const char* help : {"-h", "--help"}) {
    const ProcessResult r = run_cmdcon({help});
    // rfind with start position 0 can match only at the very beginning, so 0 means the output
    // starts with the usage line; a match further on would not count.
    EXPECT_EQ(r.out.rfind("Usage: cmdcon [OPTION]... [HOST] PORT\n", 0), 0u) << r.out;
    for (const char* option : {"--connect-timeout", "--timeout", "--quiet", "--command",
                               "--exit-on-error", "--version", "Exit status"}) {
      EXPECT_NE(r.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
  }
  for (const char* version : {"-V", "--version"}) {
    // CMDCON_VERSION has to be a string literal, since the compiler joins it to its neighbours
    // here.
    expect_run(run_cmdcon({version}), "cmdcon " CMDCON_VERSION "\n", 0);
  }
}

TEST(Options, ABadOptionIsNamedAndNothingIsConnected) {
  ScriptedListener server;
  // The listener runs through both loops below, so each refusal is given while the port named
  // could in fact be reached.
  server.expect_no_connection().start();
  // In the second case the port comes first, so that '-t' is the last argument and has nothing
  // after it to take as its value.
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--bogus", port_of(server)}, "cmdcon: unknown option '--bogus'\n"},
      {{port_of(server), "-t"}, "cmdcon: option '-t' needs a value\n"},
      {{"--timeout=0", port_of(server)},
       "cmdcon: bad value '0' for option '--timeout': seconds are a number greater than 0 and at "
       "most 999999999\n"},
  };
  // The loop keeps this temporary vector alive until it ends. The last value reaches the client as
  // the four characters \x00, not as a zero byte, which no argument could carry.
  for (const auto& c : std::vector<std::pair<std::vector<std::string>, const char*>>{
           {{"--end-line", "(", port_of(server)},
            "cmdcon: bad value '(' for option '--end-line': a regular expression, as ECMAScript "
            "writes them: missing )\n"},
           {{"--error-line", "a(?=b)", port_of(server)},
            "cmdcon: bad value 'a(?=b)' for option '--error-line': a regular expression, as "
            "ECMAScript writes them: lookahead and lookbehind cannot be judged in linear time\n"},
           {{"--end", "\\x00", port_of(server)},
            "cmdcon: bad value '\\x00' for option '--end': a text that is not empty and holds no "
            "zero byte, with the escapes \\r \\n \\t \\\\ and \\xHH\n"}}) {
    const ProcessResult r = run_cmdcon(c.first);
    expect_run(r, "", 1);
    EXPECT_EQ(r.err, std::string(c.second) + "Try 'cmdcon --help'.\n");
  }
  for (const auto& c : cases) {
    const ProcessResult r = run_cmdcon(c.args);
    expect_run(r, "", 1);
    EXPECT_EQ(r.err, std::string(c.line) + "Try 'cmdcon --help'.\n");
  }
  server.finish();
}

TEST(Options, AConnectionThatIsNotMadeInTimeIsATimeOut) {
  const FullListener full;
  // The limit comes back in the message as it was written, 0.2, and a time-out has status 3, while
  // the refused connection below has 1.
  const ProcessResult r = run_cmdcon({"-w", "0.2", std::to_string(full.port())}, "help\n");
  expect_run(r, banner + "Exception was caught:Could not connect within 0.2 s.\n\n", 3);
  const UnusedPort refused;
  expect_run(run_cmdcon({"--connect-timeout=5", std::to_string(refused.port())}),
             banner + "Exception was caught:Could not bind to port.\n\n", 1);
}

// What arrived before the time-out passed is kept, and nothing more is sent; and the time-out
// passes no sooner than it says. What the server says before the command is its own, shown as it
// comes, no part of the answer; the answer's first piece follows the command at once, well within
// the limit.
TEST(Options, AServerThatStopsAnsweringIsATimeOut) {
  TempDir dir;
  ScriptedListener server;
  server.send("hello\n").expect("md").send("first\n").hold();
  server.start();
  ProcessOptions options;
  options.input_stays_open = true;
  options.directory = dir.path();
  RunningProcess client(client_command({"-t", "1", port_of(server)}), options);
  // The command is fed only once "hello" is out; sent earlier, it could overtake the greeting,
  // which might then count as part of the answer in F.
  ASSERT_TRUE(client.wait_for_output("hello"));
  // Taken before the command is fed, so the time measured can only be longer than the client's own
  // wait, and the lower bound of one second holds on a slow machine too.
  const auto sent = std::chrono::steady_clock::now();
  // The server's script has no "help": the time-out on the first command must end the run before
  // the second goes out.
  ASSERT_TRUE(client.feed("md > F\nhelp\n"));
  ProcessResult r = client.finish();
  const auto took = std::chrono::steady_clock::now() - sent;
  server.finish();
  r.out = from_text_mode(r.out);
  expect_run(r, banner + "Ok> hello\nException - No answer within 1 s.\n\n", 3);
  EXPECT_EQ(dir.read("F"), "first\n");
  EXPECT_GE(took, std::chrono::seconds(1));
}

TEST(Options, AServerThatTakesNoMoreOfACommandIsATimeOut) {
  ScriptedListener server;
  server.hold().take_the_rest();
  server.start();
  // 64 MiB is far more than the socket buffers take while the server holds without reading, so the
  // client is stopped in the middle of sending and the limit has to cover that as well.
  const std::string command(64 * 1024 * 1024, 'c');
  const ProcessResult r = run_cmdcon({port_of(server), "--timeout", "0.2"}, command + "\n");
  server.finish();
  expect_run(r, banner + "Ok> Exception - No answer within 0.2 s.\n\n", 3);
}

// Quiet output: each answer as a file would hold it, ending in a line feed; failures on
// standard error; no banner, prompts or closing line.
TEST(Options, QuietShowsAnswersOnly) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("one\nOk").expect("b").send("two").send("Ok").expect("c").send("Ok");
  server.expect("d").send("Syntax error").expect("e").send("into a file\nOk");
  server.expect("f").send("partial").close();
  server.start();
  // The empty line before "f" has no counterpart in the server's script, and "g" comes after the
  // connection has closed, so neither is sent.
  const ProcessResult r =
      run_cmdcon({"-q", port_of(server)}, "a\nb\nc\nd\ne > F\n\nf\ng\n", dir.path());
  server.finish();
  // "two" gains a line feed, "c" answered by a bare "Ok" shows nothing, and "partial" gets no line
  // feed because its answer never ended. Status 1 comes from the closed connection, not from the
  // error answer to "d".
  expect_run(r, "one\ntwo\nSyntax error\npartial", 1);
  EXPECT_EQ(r.err, "Exception - Could not read from socket.\n");
  EXPECT_EQ(dir.read("F"), "into a file\n");
}

// -c runs its commands in order instead of standard input, which is not touched, quietly.
TEST(Options, CommandsOnTheCommandLineRunInOrder) {
  TempDir dir;
  ScriptedListener server;
  server.expect("md 0").send("1\nOk").expect("radix").send("2\nOk").expect("md 1").send("3\nOk");
  server.start();
  // Commands are taken before and after the port and in both spellings, in one order. "quit" ends
  // the run, so the command after it stays unsent.
  const ProcessResult r = run_cmdcon({"-c", "md 0", port_of(server), "--command=radix > F", "-c",
                                      "md 1", "-c", "quit", "-c", "never sent"},
                                     "not a command for the server\n", dir.path());
  server.finish();
  expect_run(r, "1\n3\n", 0);
  EXPECT_EQ(dir.read("F"), "2\n");
}

TEST(Options, ExitOnErrorStopsAfterTheFirstErrorAnswer) {
  ScriptedListener server;
  server.expect("a").send("1Ok").expect("b").send("Syntax error");
  server.start();
  const ProcessResult r = run_cmdcon({"-e", port_of(server)}, "a\nb\nc\n");
  server.finish();
  // The "Ok" that ends "1Ok" and the next prompt show as one "Ok> ". After the error answer a last
  // prompt and the closing line still appear, but "c" is not sent.
  expect_run(r, banner + "Ok> 1Ok> Syntax error\nOk> \n", 2);

  // With -c the same stop leaves only the answer on the output, without banner or prompts, and the
  // status is again 2.
  ScriptedListener quiet;
  quiet.expect("a").send("Syntax error");
  quiet.start();
  expect_run(run_cmdcon({"-e", "-c", "a", "-c", "b", port_of(quiet)}), "Syntax error\n", 2);
  quiet.finish();
}

TEST(ServerWithClient, AScriptedRunAgainstTheReferenceServer) {
  ServerProcess server;
  // The write's answer shows no line of its own, and the read then gives back its two bytes, 1 and
  // 2, followed by two zeros. Without -e the error answer at the end leaves the status at 0.
  expect_run(run_cmdcon({"-q", "-t", "5", "-c", "mw 0 1 2", "-c", "md 0 4", "-c", "bogus",
                         "127.0.0.1", std::to_string(server.port())}),
             "0x0000: 0x01 0x02 0x00 0x00\nSyntax error\n", 0);
}

}  // namespace
