// Whole sessions of the command loop in-process: lines typed and a script of what the server
// does give the exact console, the files, the bytes sent and how the run ends.
#include "client/command_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/fake_connection.h"
#include "tests/support/fake_line_reader.h"
#include "tests/support/fake_stop_signals.h"
#include "tests/support/string_console.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_compare.h"

namespace {

using namespace std::string_literals;

// One step of what the server does: '>' expects a command, '<' sends a chunk, '.' sends nothing
// for a while, 'x' closes the connection, 't' lets the time-out pass, '!' makes the next send
// fail.
using Script = std::vector<std::pair<char, std::string>>;

// One row of the tables below. Only the first four members must be given: a row that leaves out
// the rest expects no particular files and a run that finishes, and one that names an end must
// write an empty files list before it.
struct Session {
  const char* name;
  std::string input;  // the lines typed; "@" stands for the test's directory
  Script script;
  std::string console;  // everything the loop printed; "@" as in the input
  // Files of the test's directory and what each must hold; nullptr: it must not exist.
  std::vector<std::pair<std::string, const char*>> files = {};
  // The end after quit, after the answer to terminate, and when the typed input runs out.
  LoopEnd end = LoopEnd::finished;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name where it would
// otherwise dump the members.
void PrintTo(const Session& s, std::ostream* os) {
  *os << s.name;
}

// Turns "md > @F" into "md > ", the directory, a slash and "F". It is applied to the input and the
// expected console alike, so a message that quotes a path matches.
std::string in_dir(std::string text, const TempDir& dir) {
  // The search restarts at the beginning after each replacement, so it ends only if the
  // directory's own path holds no "@".
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) {
    text.replace(at, 1, dir.path() + "/");
  }
  return text;
}

// What is left of a run once its fixture is gone; the strings are copies, so a test can compare
// them after run_session() returns.
struct Outcome {
  LoopEnd end;
  std::string console;
  std::string sent;
  std::vector<std::string> remembered;
};

// A whole session: the loop, its workspace and fakes of everything it talks to.
struct Fixture {
  // With `failures_apart`, failure lines go to a stream of their own, as in quiet output.
  explicit Fixture(const std::string& input, const Script& script = {},
                   std::FILE* log_file = nullptr, bool failures_apart = false)
      : lines(input), log(log_file, false), failure_stream(failures_apart ? failures : console) {
    // Queues the steps in the order written. A '>' step does double duty: it tells the fake which
    // command to expect and adds the same bytes to expected_sent, which run() compares with all
    // that was sent.
    for (const auto& [kind, bytes] : script) {
      switch (kind) {
        case '>':
          server.expect(bytes);
          expected_sent += bytes;
          break;
        case '<':
          server.chunk(bytes);
          break;
        case '.':
          server.pause();
          break;
        case 'x':
          server.close();
          break;
        case 't':
          server.time_out();
          break;
        // '!' lands here, and so would a mistyped letter, which would then fail a send. The failed
        // command is not added to expected_sent.
        default:
          server.refuse_write();
          break;
      }
    }
  }

  // Runs the loop and makes the checks that hold for a session whose script is played through.
  // Tests that go through here need not check the sent bytes themselves: a command sent too many,
  // such as one after a stop, fails the comparison.
  LoopEnd run() {
    const LoopEnd end = loop.run();
    EXPECT_EQ(server.failures(), "");
    EXPECT_EQ(server.sent(), expected_sent);
    // The loop holds stop signals back during an answer; however the run ends, it must have let go
    // of them again.
    EXPECT_FALSE(stop_signals.holding());
    return end;
  }

  FakeConnection server;
  // The commands of the '>' steps joined without separators. Where a protocol needs a line end,
  // the script spells it out, as in "AT\r".
  std::string expected_sent;
  FakeLineReader lines;
  StringConsole console;
  // Used only with failures_apart; otherwise it stays empty and failure lines mix with the answers
  // in console.
  StringConsole failures;
  FakeStopSignals stop_signals;
  SessionLog log;
  Console& failure_stream;
  // Tests change this after the fixture is built and before run(), so the loop has to work from
  // this object and not from values taken when it was constructed.
  LoopSettings settings;
  RedirectFile redirect_file;
  std::string chunk, line, target;
  // Declared last because it is handed the members above: they are initialised before it and
  // destroyed after it.
  CommandLoop loop{{redirect_file, chunk, line, target},
                   {server, lines, console, failure_stream, stop_signals, log},
                   settings};
};

// A plain session with no log, default settings and failure lines on the console. Tests that need
// hooks, other settings or a log build a Fixture themselves.
Outcome run_session(const std::string& input, const Script& script) {
  Fixture f(input, script);
  const LoopEnd end = f.run();
  // text() is all that was printed and written_out() the part that has left the buffer; at the end
  // of a run the two must agree.
  EXPECT_EQ(f.console.written_out(), f.console.text()) << "held back at the end";
  return {end, f.console.text(), f.server.sent(), f.lines.remembered};
}

class Sessions : public testing::TestWithParam<Session> {};

// The script is passed on without replacing "@", since the redirect part of a line is cut off
// before the command is sent.
TEST_P(Sessions, ShowSendAndWriteExactly) {
  const Session& s = GetParam();
  TempDir dir;
  const Outcome o = run_session(in_dir(s.input, dir), s.script);
  EXPECT_EQ(o.console, in_dir(s.console, dir));
  EXPECT_EQ(o.end, s.end);
  for (const auto& [name, contents] : s.files) {
    // Null asks for absence, which differs from "": that wants a file that exists and is empty.
    // The test must come first, as comparing a string with a null pointer is undefined.
    if (contents == nullptr) {
      EXPECT_FALSE(dir.has(name)) << name;
    } else {
      EXPECT_EQ(dir.read(name), contents) << name;
    }
  }
}

// It has no line feed in front, so rows can append it straight to whatever came before, as in
// "textO" + lost.
const std::string lost = "Exception - Could not read from socket.\n";

// The "Ok" that ends an answer doubles as the start of the next prompt: for "a\nb\nOk" the loop
// relays those bytes and adds only "> ". An error answer has no "Ok", so a line feed and a whole
// "Ok> " follow it. quit and terminate count only when spelled exactly: " quit", "quit " and
// "Quit" go to the server, and "terminate " does not end the run. A redirect is split off first,
// so "quit > @F" still quits, and no file is created.
INSTANTIATE_TEST_SUITE_P(
    Console, Sessions,
    testing::Values(
        Session{"empty_line", "\nquit\n", {}, "Ok> Ok> "},
        Session{"answer", "help\nquit\n", {{'>', "help"}, {'<', "a\nb\nOk"}}, "Ok> a\nb\nOk> "},
        Session{"syntax_error",
                "bad\nquit\n",
                {{'>', "bad"}, {'<', "Syntax error"}},
                "Ok> Syntax error\nOk> "},
        Session{"quit", "quit\nhelp\n", {}, "Ok> "},
        Session{"quit_redirected", "quit > @F\nquit>@F\n", {}, "Ok> ", {{"F", nullptr}}},
        Session{"nothing_before_the_sign",
                "   > @F\n>@F\nquit\n",
                {},
                "Ok> Ok> Ok> ",
                {{"F", nullptr}}},
        Session{"sent_as_typed",
                " quit\nquit \nQuit\n\thelp\n",
                {{'>', " quit"},
                 {'<', "1Ok"},
                 {'>', "quit "},
                 {'<', "2Ok"},
                 {'>', "Quit"},
                 {'<', "3Ok"},
                 {'>', "\thelp"},
                 {'<', "4Ok"}},
                "Ok> 1Ok> 2Ok> 3Ok> 4Ok> "},
        Session{"end_of_input_and_a_last_line_without_line_feed",
                "a\nb",
                {{'>', "a"}, {'<', "1Ok"}, {'>', "b"}, {'<', "2Ok"}},
                "Ok> 1Ok> 2Ok> "},
        Session{"no_input", "", {}, "Ok> "},
        Session{"terminate_ends_after_its_answer",
                "terminate\nhelp\n",
                {{'>', "terminate"}, {'<', "Terminating\nOk"}},
                "Ok> Terminating\nOk> "},
        Session{"terminate_with_a_blank_is_sent_and_the_run_goes_on",
                "terminate \nquit\n",
                {{'>', "terminate "}, {'<', "Ok"}},
                "Ok> Ok> "}),
    [](const auto& info) { return std::string(info.param.name); });

// A file gets the answer less its "Ok", so the console then needs the whole "Ok> ". The line is
// cut at its first ">": "b>@x > c" writes to a file called "x > c". Spaces next to the sign are
// dropped, but a tab before it and spaces after the name stay. A file that fails does not stop the
// command: it is sent, the failure is reported and the answer goes to the console. /dev/full can
// be opened but refuses writes, so it fails later than a missing directory does.
INSTANTIATE_TEST_SUITE_P(
    Redirects, Sessions,
    testing::Values(
        Session{"answer",
                "md 0 > @F\nquit\n",
                {{'>', "md 0"}, {'<', "a\nb\nOk"}},
                "Ok> Ok> ",
                {{"F", "a\nb\n"}}},
        Session{"syntax_error",
                "bad>@F\nquit\n",
                {{'>', "bad"}, {'<', "Syntax error"}},
                "Ok> \nOk> ",
                {{"F", "Syntax error"}}},
        Session{"only_ok_leaves_an_empty_file",
                "mw 0 1 >@F\nquit\n",
                {{'>', "mw 0 1"}, {'<', "Ok"}},
                "Ok> Ok> ",
                {{"F", ""}}},
        Session{"spaces_around_the_sign",
                "md 0   >   @F\nquit\n",
                {{'>', "md 0"}, {'<', "x\nOk"}},
                "Ok> Ok> ",
                {{"F", "x\n"}}},
        Session{"a_tab_is_kept",
                "md\t>@F\nquit\n",
                {{'>', "md\t"}, {'<', "x\nOk"}},
                "Ok> Ok> ",
                {{"F", "x\n"}}},
        Session{"stdout_is_the_console",
                "md > stdout\nquit\n",
                {{'>', "md"}, {'<', "x\nOk"}},
                "Ok> x\nOk> "},
        Session{
            "names_are_taken_as_they_stand",
            "a > @name  \nb>@x > c\nc > @STDOUT\nquit\n",
            {{'>', "a"}, {'<', "1\nOk"}, {'>', "b"}, {'<', "2\nOk"}, {'>', "c"}, {'<', "3\nOk"}},
            "Ok> Ok> Ok> Ok> ",
            {{"name  ", "1\n"}, {"x > c", "2\n"}, {"STDOUT", "3\n"}, {"name", nullptr}}},
        Session{
            "a_file_that_cannot_be_opened_is_reported_and_the_answer_shown",
            "a > @no/such/dir\nb >   \nc > @F\nquit\n",
            {{'>', "a"}, {'<', "1\nOk"}, {'>', "b"}, {'<', "2\nOk"}, {'>', "c"}, {'<', "3\nOk"}},
            "Ok> Exception - Could not open file \"@no/such/dir\"\n1\nOk> "
            "Exception - Could not open file \"\"\n2\nOk> Ok> ",
            {{"F", "3\n"}}},
        Session{"a_file_that_refuses_writes_is_reported_and_the_answer_shown",
                "a > /dev/full\nb > @F\nquit\n",
                {{'>', "a"}, {'<', "refused\nOk"}, {'>', "b"}, {'<', "kept\nOk"}},
                "Ok> Exception - Could not write to file \"/dev/full\"\nrefused\nOk> Ok> ",
                {{"F", "kept\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Chunk borders matter. "early Ok" ends its answer although more text follows, which then counts
// as the next command's answer, while "Ok\n" ends nothing. An "O" at the end of a chunk is held
// until the next one decides: with "k" it completes the marker and the file keeps "y"; with
// "Kk\nOk" it is text and the file holds "zOKk\n". The console shows a chunk only up to a NUL
// byte, so "\0hidden" prints nothing; its length is given because a plain literal would stop at
// that byte too.
INSTANTIATE_TEST_SUITE_P(
    Chunks, Sessions,
    testing::Values(Session{"relayed_as_they_arrive",
                            "md\nmd > @F\nquit\n",
                            {{'>', "md"},
                             {'<', "first\n"},
                             {'<', std::string("\0hidden", 7)},
                             {'<', "k"},
                             {'<', "ok"},
                             {'<', "Ok\n"},
                             {'<', "last\nOk"},
                             {'>', "md"},
                             {'<', "a\n"},
                             {'<', "b\nOk"}},
                            "Ok> first\nkokOk\nlast\nOk> Ok> ",
                            {{"F", "a\nb\n"}}},
                    Session{"a_chunk_ending_in_ok_ends_the_answer_there",
                            "one\ntwo\nquit\n",
                            {{'>', "one"}, {'<', "early Ok"}, {'>', "two"}, {'<', "rest\nOk"}},
                            "Ok> early Ok> rest\nOk> "},
                    Session{"a_final_ok_split_over_two_chunks_ends_the_answer",
                            "a\nb > @F\nc > @G\nquit\n",
                            {{'>', "a"},
                             {'<', "xO"},
                             {'<', "k"},
                             {'>', "b"},
                             {'<', "yO"},
                             {'<', "k"},
                             {'>', "c"},
                             {'<', "zO"},
                             {'<', "Kk\nOk"}},
                            "Ok> xOk> Ok> Ok> ",
                            {{"F", "y"}, {"G", "zOKk\n"}}},
                    Session{
                        "syntax_error_only_as_a_chunk_of_its_own",
                        "a\nquit\n",
                        {{'>', "a"}, {'<', "x"}, {'<', "Syntax error\n"}, {'<', "Syntax error"}},
                        "Ok> xSyntax error\nSyntax error\nOk> "}),
    [](const auto& info) { return std::string(info.param.name); });

// When the connection closes, an "O" still held back is released first, so "textO" reaches the
// console or file complete. A connection closed after a full answer is noticed only at the next
// read: help is still sent, more is not. A failed send is not taken as the end: the loop goes on
// to read, and "late\nOk" fills the file as usual.
INSTANTIATE_TEST_SUITE_P(
    Failures, Sessions,
    testing::Values(Session{"closed_before_the_answer",
                            "md\nhelp\n",
                            {{'>', "md"}, {'x', ""}},
                            "Ok> " + lost,
                            {},
                            LoopEnd::connection_lost},
                    Session{"closed_after_a_chunk",
                            "md\n",
                            {{'>', "md"}, {'<', "first\n"}, {'x', ""}},
                            "Ok> first\n" + lost,
                            {},
                            LoopEnd::connection_lost},
                    Session{"closed_after_a_chunk_into_a_file",
                            "md > @F\n",
                            {{'>', "md"}, {'<', "first\n"}, {'x', ""}},
                            "Ok> " + lost,
                            {{"F", "first\n"}},
                            LoopEnd::connection_lost},
                    Session{"closed_inside_the_marker",
                            "md\n",
                            {{'>', "md"}, {'<', "textO"}, {'x', ""}},
                            "Ok> textO" + lost,
                            {},
                            LoopEnd::connection_lost},
                    Session{"closed_inside_the_marker_keeps_the_o_in_the_file",
                            "md>@F\n",
                            {{'>', "md"}, {'<', "textO"}, {'x', ""}},
                            "Ok> " + lost,
                            {{"F", "textO"}},
                            LoopEnd::connection_lost},
                    Session{"closed_after_the_answer_then_more",
                            "md\nhelp\nmore\n",
                            {{'>', "md"}, {'<', "textOk"}, {'x', ""}, {'>', "help"}},
                            "Ok> textOk> " + lost,
                            {},
                            LoopEnd::connection_lost},
                    Session{"a_failed_send_prints_nothing_and_the_answer_is_read",
                            "md > @F\nquit\n",
                            {{'!', ""}, {'<', "late\nOk"}},
                            "Ok> Ok> ",
                            {{"F", "late\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The numbered lines never contain "Ok", so no cut at 500 bytes can end the answer early. That
// gives at least 6,000 chunks, the last of them possibly shorter.
TEST(CommandLoop, RelaysLargeAnswersChunkByChunk) {
  std::string answer;
  for (int i = 0; answer.size() < 3'000'000; ++i) {
    answer += "line " + std::to_string(i) + "\n";
  }
  answer += "Ok";
  const std::string command(200'000, 'c');
  Script script{{'>', command}};
  for (std::size_t at = 0; at < answer.size(); at += 500) {
    script.push_back({'<', answer.substr(at, 500)});
  }
  const Outcome o = run_session(command + "\nquit\n", script);
  // The answer's own final "Ok" is part of the second prompt, hence only "> " after it.
  EXPECT_TRUE(same_text(o.console, "Ok> " + answer + "> "));
}

// Lines are remembered as typed, redirect included. The empty line, the one with nothing before
// its sign, and quit send nothing and leave no trace.
TEST(CommandLoop, RemembersTheLinesWhoseCommandsWereSent) {
  const Outcome o = run_session(
      "a\n\n   > f\nb > /dev/null\nterminate\n",
      {{'>', "a"}, {'<', "Ok"}, {'>', "b"}, {'<', "Ok"}, {'>', "terminate"}, {'<', "Ok"}});
  EXPECT_EQ(o.remembered, (std::vector<std::string>{"a", "b > /dev/null", "terminate"}));
  EXPECT_EQ(run_session("quit > f\n", {}).remembered, std::vector<std::string>{});
}

// Before the loop waits for more of an answer, all that arrived of it has been written out: on
// the console, and into the redirect file, bar an "O" that may begin its "Ok".
TEST(CommandLoop, WritesOutWhatArrivedBeforeItWaits) {
  // Declared before the fixture so that the directory outlives the loop and its redirect file.
  TempDir dir;
  Fixture f("a\nb > " + dir.file("F") + "\nquit\n", {{'>', "a"},
                                                     {'<', "first\n"},
                                                     {'.', ""},
                                                     {'<', "second\nOk"},
                                                     {'>', "b"},
                                                     {'<', "one\n"},
                                                     {'<', "twO"},
                                                     {'.', ""},
                                                     {'<', "k"}});
  std::vector<std::string> seen;
  // The hook runs when the loop has to wait: before the first chunk of each answer and at each
  // '.', but not between chunks that follow one another. That makes four entries for this script.
  f.server.on_wait = [&] {
    // "-" marks a file that does not exist yet. The third entry ends in "|" alone: the redirect
    // file is already created, and empty, before its answer starts.
    seen.push_back(f.console.written_out() + "|" + (dir.has("F") ? dir.read("F") : "-"));
  };
  EXPECT_EQ(f.run(), LoopEnd::finished);
  EXPECT_EQ(seen, (std::vector<std::string>{"Ok> |-", "Ok> first\n|-", "Ok> first\nsecond\nOk> |",
                                            "Ok> first\nsecond\nOk> |one\ntw"}));
  // The "k" completed the marker, so the held "O" was dropped and the file did not change after
  // the last wait.
  EXPECT_EQ(dir.read("F"), "one\ntw");
}

// A stop signal while an answer is awaited: what arrived is kept, the "O" held back included,
// the file is closed and written out, and the loop ends with the signal. Nothing more is sent.
TEST(CommandLoop, AStopSignalDuringAnAnswerKeepsWhatArrived) {
  TempDir dir;
  Fixture f("a > " + dir.file("F") + "\nb\n", {{'>', "a"}, {'<', "partO"}});
  // Queued behind the script's chunks, so the signal comes once "partO" has been taken and its "O"
  // is being held.
  f.server.signal();
  f.server.on_signal = [&] { f.stop_signals.raise(15); };
  EXPECT_EQ(f.run(), LoopEnd::stopped);
  EXPECT_EQ(f.loop.stop_signal(), 15);
  EXPECT_EQ(dir.read("F"), "partO");
  // No closing prompt follows an answer that was cut short, and run() has checked that b was not
  // sent.
  EXPECT_EQ(f.console.written_out(), "Ok> ");
}

// A signal that comes as an answer ends, before the loop stops holding them, still ends the run.
TEST(CommandLoop, AStopSignalAtTheEndOfAnAnswerEndsTheRun) {
  Fixture f("a\nb\n", {{'>', "a"}, {'<', "1Ok"}});
  // Raised while the loop waits for "1Ok", which still arrives and completes the answer. The
  // prompt after it is printed, and only then does the run end, before b is sent.
  f.server.on_wait = [&] { f.stop_signals.raise(2); };
  EXPECT_EQ(f.run(), LoopEnd::stopped);
  EXPECT_EQ(f.loop.stop_signal(), 2);
  EXPECT_EQ(f.console.written_out(), "Ok> 1Ok> ");
}

// A console that fails ends the loop at once: no more of the answer, no more lines or commands.
TEST(CommandLoop, AConsoleThatFailsEndsTheLoop) {
  Fixture f("a\nb\n", {{'>', "a"}, {'<', "1\n"}, {'.', ""}});
  // The first wait comes before any chunk, so the console is already failing when "1\n" is to be
  // shown.
  f.server.on_wait = [&] { f.console.fail(28); };
  // Comes after the pause; the loop must have ended before it gets here.
  f.server.chunk("2Ok");
  // Calls the loop directly, without the checks in Fixture::run(), because this script is not
  // meant to be played to its end.
  EXPECT_EQ(f.loop.run(), LoopEnd::console_failed);
  EXPECT_EQ(f.server.sent(), "a");
}

// A device that wants a line end after each command and ends its answers with "OK\r\n" or
// "ERROR\r\n": every prompt the client prints itself is "> ".
TEST(CommandLoop, SpeaksOtherLockStepProtocols) {
  // Both markers arrive in two pieces, "ERR" with "OR\r\n" and "OK" with "\r\n", so a longer
  // marker must be held back and joined just as "Ok" is. The empty line sends nothing, not even a
  // line end.
  Fixture f("AT\n\nAT+BAD\nATI > /dev/null\nquit\n", {{'>', "AT\r"},
                                                      {'<', "\r\nOK\r\n"},
                                                      {'>', "AT+BAD\r"},
                                                      {'<', "\r\nERR"},
                                                      {'<', "OR\r\n"},
                                                      {'>', "ATI\r"},
                                                      {'<', "\r\nv1\r\nOK"},
                                                      {'<', "\r\n"}});
  f.settings.line_end = "\r";
  f.settings.answers.end_marker = "OK\r\n";
  f.settings.answers.error_marker = "ERROR\r\n";
  f.settings.answers.prompt = "> ";
  EXPECT_EQ(f.run(), LoopEnd::finished);
  // These markers end in a line feed and are shown whole, so even the error answer needs no extra
  // one before the prompt. The doubled prompts come from the empty line and from the answer sent
  // to /dev/null.
  EXPECT_EQ(f.console.text(), "> \r\nOK\r\n> > \r\nERROR\r\n> > ");
}

// The client's own failure lines begin a line of their own on the console; the socket's line
// stays where scripts know it, right behind what came.
TEST(CommandLoop, OwnFailureLinesBeginALineOfTheirOwn) {
  // The text stops in mid-line, so a line feed is put before the time-out message. The next
  // fixture's text already ends in one, and no blank line may appear.
  Fixture timed_out("md\n", {{'>', "md"}, {'<', "partial"}, {'t', ""}});
  EXPECT_EQ(timed_out.run(), LoopEnd::timed_out);
  EXPECT_EQ(timed_out.console.text(), "Ok> partial\nException - No answer within 1 s.\n");
  Fixture whole_lines("md\n", {{'>', "md"}, {'<', "line\n"}, {'t', ""}});
  EXPECT_EQ(whole_lines.run(), LoopEnd::timed_out);
  EXPECT_EQ(whole_lines.console.text(), "Ok> line\nException - No answer within 1 s.\n");
  Fixture closed("md\n", {{'>', "md"}, {'<', "partial"}, {'x', ""}});
  EXPECT_EQ(closed.run(), LoopEnd::connection_lost);
  // The socket's message gets no such line feed, even behind "partial".
  EXPECT_EQ(closed.console.text(), "Ok> partialException - Could not read from socket.\n");
}

// Quiet output: an answer meant for a file that failed is shown with the line feed that ends
// every answer on the console, whether the file could not be opened or refused its writes.
TEST(CommandLoop, QuietlyAnAnswerShownInPlaceOfAFileEndsItsLine) {
  // The first path opens and then refuses the write, the second cannot be opened at all; both must
  // give the same console.
  for (const char* file : {"/dev/full", "/no/such/dir/F"}) {
    // Failure lines go to the separate stream here, which leaves only answers on the console.
    Fixture f(std::string("bogus > ") + file + "\neval 1\n",
              {{'>', "bogus"}, {'<', "Syntax error"}, {'>', "eval 1"}, {'<', "0x1\nOk"}}, nullptr,
              true);
    f.settings.answers.quiet = true;
    EXPECT_EQ(f.run(), LoopEnd::finished);
    // Quiet output has no prompts and drops the "Ok". "Syntax error" lacks a line feed and gains
    // one; "0x1\n" has its own and gets no second.
    EXPECT_EQ(f.console.text(), "Syntax error\n0x1\n") << file;
  }
}

// A command is logged after "> " without its redirect, a failure after "! ". An answer is logged
// with its "Ok" and, unlike on the console, with a NUL byte and what follows it. Each entry starts
// on a new line, so "part" is ended before the failure is written.
TEST(CommandLoop, LogsCommandsAnswersAndFailures) {
  TempDir dir;
  {
    Fixture f("md\nbad > /dev/full\nlast\n",
              {{'>', "md"},
               {'<', std::string("1\0x", 3)},
               {'<', "Ok"},
               {'>', "bad"},
               {'<', "Syntax error"},
               {'>', "last"},
               {'<', "part"},
               {'x', ""}},
              open_log_file(dir.file("log")));
    // The fixture, and the log with it, is destroyed at the end of this block, before the file is
    // read back.
    EXPECT_EQ(f.run(), LoopEnd::connection_lost);
  }
  // The s suffix keeps the expected text whole; as a plain literal it would end at the NUL byte
  // after "1".
  EXPECT_EQ(dir.read("log"),
            "> md\n1\0xOk\n> bad\nSyntax error\n! Could not write to file \"/dev/full\"\n"
            "> last\npart\n! Could not read from socket.\n"s);
}

// An error answer with --exit-on-error ends the loop once it is shown; nothing more is sent.
TEST(CommandLoop, StopsAtTheFirstErrorAnswerWhenAsked) {
  // The first answer is a normal one, which shows that the setting lets the run go on until an
  // error comes.
  Fixture f("a\nb\nc\n", {{'>', "a"}, {'<', "Ok"}, {'>', "b"}, {'<', "Syntax error"}});
  f.settings.exit_on_error = true;
  EXPECT_EQ(f.run(), LoopEnd::error_answer);
  // The error answer is closed with its line feed and prompt as usual before the loop ends; c is
  // left unsent.
  EXPECT_EQ(f.console.text(), "Ok> Ok> Syntax error\nOk> ");
}

}  // namespace
