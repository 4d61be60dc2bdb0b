// Whole sessions of the session core, with no I/O at all: run by the one-connection driver over
// a scripted connection, lines from a text and outputs in memory, the console, the files, the
// bytes sent, the log and how the run ends come out exactly. Where the order of events is the
// point, the core is fed them one by one.
#include "client/core/session.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/driven_session.h"
#include "tests/support/text_compare.h"

namespace {

using namespace std::string_literals;

// One step of what the server does: '>' takes a command, which must be exactly these bytes; '!'
// takes one that failed to go out, silently; '<' sends a chunk; '.' sends nothing for a while, so
// that the session is about to wait; 'x' closes the connection; 't' lets the time-out pass; 's'
// brings a stop signal (SIGTERM).
using Script = std::vector<std::pair<char, std::string>>;

// A whole session: the core and the one-connection driver over a scripted connection, its lines
// from a text and its outputs in memory.
struct Fixture : DrivenSession {
  explicit Fixture(std::string input_lines, Script steps = {})
      : DrivenSession(std::move(input_lines)), script(std::move(steps)) {}

  SessionEnd run() {
    for (const auto& [kind, bytes] : script) {
      switch (kind) {
        case '>':
          server.expect(bytes);
          break;
        case '!':
          server.refuse_write();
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
        case 's':
          server.signal();
          break;
        default:
          ADD_FAILURE() << "no such step: " << kind;
      }
    }
    server.on_signal = [this] { stop_signals.raise(15); };
    return DrivenSession::run();
  }

  Script script;
};

struct Case {
  const char* name;
  std::string input;  // the lines typed
  Script script;
  std::string console;  // everything the session showed, and the failures when not apart
  // Files and what each must hold; nullptr: it must not have been made.
  std::vector<std::pair<std::string, const char*>> files = {};
  SessionEnd end = SessionEnd::finished;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Sessions : public testing::TestWithParam<Case> {};

TEST_P(Sessions, ShowSendAndWriteExactly) {
  const Case& c = GetParam();
  Fixture f(c.input, c.script);
  EXPECT_EQ(f.run(), c.end);
  EXPECT_TRUE(same_text(f.out.console, c.console));
  EXPECT_EQ(f.out.written_out, f.out.console) << "held back at the end";
  for (const auto& [name, contents] : c.files) {
    if (contents == nullptr) {
      EXPECT_EQ(f.out.files.count(name), 0u) << name;
    } else {
      EXPECT_EQ(f.out.files[name], contents) << name;
    }
  }
}

const std::string lost = "Exception - Could not read from socket.\n";

INSTANTIATE_TEST_SUITE_P(
    Console, Sessions,
    testing::Values(
        Case{"empty_line", "\nquit\n", {}, "Ok> Ok> "},
        Case{"answer", "help\nquit\n", {{'>', "help"}, {'<', "a\nb\nOk"}}, "Ok> a\nb\nOk> "},
        Case{"syntax_error",
             "bad\nquit\n",
             {{'>', "bad"}, {'<', "Syntax error"}},
             "Ok> Syntax error\nOk> "},
        Case{"quit", "quit\nhelp\n", {}, "Ok> "},
        Case{"quit_redirected", "quit > F\nquit>F\n", {}, "Ok> ", {{"F", nullptr}}},
        Case{"nothing_before_the_sign", "   > F\n>F\nquit\n", {}, "Ok> Ok> Ok> ", {{"F", nullptr}}},
        Case{"sent_as_typed",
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
        Case{"end_of_input_and_a_last_line_without_line_feed",
             "a\nb",
             {{'>', "a"}, {'<', "1Ok"}, {'>', "b"}, {'<', "2Ok"}},
             "Ok> 1Ok> 2Ok> "},
        Case{"no_input", "", {}, "Ok> "},
        Case{"terminate_ends_after_its_answer",
             "terminate\nhelp\n",
             {{'>', "terminate"}, {'<', "Terminating\nOk"}},
             "Ok> Terminating\nOk> "},
        Case{"terminate_with_a_blank_is_sent_and_the_run_goes_on",
             "terminate \nquit\n",
             {{'>', "terminate "}, {'<', "Ok"}},
             "Ok> Ok> "}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Redirects, Sessions,
    testing::Values(
        Case{"answer",
             "md 0 > F\nquit\n",
             {{'>', "md 0"}, {'<', "a\nb\nOk"}},
             "Ok> Ok> ",
             {{"F", "a\nb\n"}}},
        Case{"syntax_error",
             "bad>F\nquit\n",
             {{'>', "bad"}, {'<', "Syntax error"}},
             "Ok> \nOk> ",
             {{"F", "Syntax error"}}},
        Case{"only_ok_leaves_an_empty_file",
             "mw 0 1 >F\nquit\n",
             {{'>', "mw 0 1"}, {'<', "Ok"}},
             "Ok> Ok> ",
             {{"F", ""}}},
        Case{"spaces_around_the_sign",
             "md 0   >   F\nquit\n",
             {{'>', "md 0"}, {'<', "x\nOk"}},
             "Ok> Ok> ",
             {{"F", "x\n"}}},
        Case{"a_tab_is_kept",
             "md\t>F\nquit\n",
             {{'>', "md\t"}, {'<', "x\nOk"}},
             "Ok> Ok> ",
             {{"F", "x\n"}}},
        Case{"stdout_is_the_console",
             "md > stdout\nquit\n",
             {{'>', "md"}, {'<', "x\nOk"}},
             "Ok> x\nOk> "},
        Case{"names_are_taken_as_they_stand",
             "a > name  \nb>x > c\nc > STDOUT\nquit\n",
             {{'>', "a"}, {'<', "1\nOk"}, {'>', "b"}, {'<', "2\nOk"}, {'>', "c"}, {'<', "3\nOk"}},
             "Ok> Ok> Ok> Ok> ",
             {{"name  ", "1\n"}, {"x > c", "2\n"}, {"STDOUT", "3\n"}, {"name", nullptr}}},
        Case{"a_file_that_cannot_be_opened_is_reported_and_the_answer_shown",
             "a > no/such/dir\nb >   \nc > F\nquit\n",
             {{'>', "a"}, {'<', "1\nOk"}, {'>', "b"}, {'<', "2\nOk"}, {'>', "c"}, {'<', "3\nOk"}},
             "Ok> Exception - Could not open file \"no/such/dir\"\n1\nOk> "
             "Exception - Could not open file \"\"\n2\nOk> Ok> ",
             {{"F", "3\n"}, {"", nullptr}}},
        Case{"a_file_that_refuses_writes_is_reported_and_the_answer_shown",
             "a > /dev/full\nb > F\nquit\n",
             {{'>', "a"}, {'<', "refused\nOk"}, {'>', "b"}, {'<', "kept\nOk"}},
             "Ok> Exception - Could not write to file \"/dev/full\"\nrefused\nOk> Ok> ",
             {{"F", "kept\n"}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Chunks, Sessions,
    testing::Values(Case{"relayed_as_they_arrive",
                         "md\nmd > F\nquit\n",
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
                    Case{"a_chunk_ending_in_ok_ends_the_answer_there",
                         "one\ntwo\nquit\n",
                         {{'>', "one"}, {'<', "early Ok"}, {'>', "two"}, {'<', "rest\nOk"}},
                         "Ok> early Ok> rest\nOk> "},
                    Case{"a_final_ok_split_over_two_chunks_ends_the_answer",
                         "a\nb > F\nc > G\nquit\n",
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
                    Case{"syntax_error_only_as_a_chunk_of_its_own",
                         "a\nquit\n",
                         {{'>', "a"}, {'<', "x"}, {'<', "Syntax error\n"}, {'<', "Syntax error"}},
                         "Ok> xSyntax error\nSyntax error\nOk> "}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Failures, Sessions,
    testing::Values(Case{"closed_before_the_answer",
                         "md\nhelp\n",
                         {{'>', "md"}, {'x', ""}},
                         "Ok> " + lost,
                         {},
                         SessionEnd::connection_lost},
                    Case{"closed_after_a_chunk",
                         "md\n",
                         {{'>', "md"}, {'<', "first\n"}, {'x', ""}},
                         "Ok> first\n" + lost,
                         {},
                         SessionEnd::connection_lost},
                    Case{"closed_after_a_chunk_into_a_file",
                         "md > F\n",
                         {{'>', "md"}, {'<', "first\n"}, {'x', ""}},
                         "Ok> " + lost,
                         {{"F", "first\n"}},
                         SessionEnd::connection_lost},
                    Case{"closed_inside_the_marker",
                         "md\n",
                         {{'>', "md"}, {'<', "textO"}, {'x', ""}},
                         "Ok> textO" + lost,
                         {},
                         SessionEnd::connection_lost},
                    Case{"closed_inside_the_marker_keeps_the_o_in_the_file",
                         "md>F\n",
                         {{'>', "md"}, {'<', "textO"}, {'x', ""}},
                         "Ok> " + lost,
                         {{"F", "textO"}},
                         SessionEnd::connection_lost},
                    Case{"closed_after_the_answer_then_more",
                         "md\nhelp\nmore\n",
                         {{'>', "md"}, {'<', "textOk"}, {'>', "help"}, {'x', ""}},
                         "Ok> textOk> " + lost,
                         {},
                         SessionEnd::connection_lost},
                    Case{"a_failed_send_prints_nothing_and_the_answer_is_read",
                         "md > F\nquit\n",
                         {{'!', ""}, {'<', "late\nOk"}},
                         "Ok> Ok> ",
                         {{"F", "late\n"}}},
                    Case{"a_send_that_times_out_opens_no_file",
                         "md > F\nquit\n",
                         {{'t', ""}},
                         "Ok> Exception - No answer within 1 s.\n",
                         {{"F", nullptr}},
                         SessionEnd::timed_out},
                    Case{"a_time_out_keeps_what_arrived",
                         "md > F\nquit\n",
                         {{'>', "md"}, {'<', "first\nO"}, {'t', ""}},
                         "Ok> Exception - No answer within 1 s.\n",
                         {{"F", "first\nO"}},
                         SessionEnd::timed_out}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Session, RelaysLargeAnswersChunkByChunk) {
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
  Fixture f(command + "\nquit\n", script);
  EXPECT_EQ(f.run(), SessionEnd::finished);
  EXPECT_TRUE(same_text(f.out.console, "Ok> " + answer + "> "));
}

// A receive that takes many pieces is judged where receives of one piece would have ended: an
// end at a piece's end ends the answer there, and the pieces after it begin the next command's
// answer, judged again piece by piece; an "Ok" inside a piece, or just after a zero byte, ends
// nothing. What is left at the end of the run is shown.
TEST(Session, ALargeReceiveIsJudgedPieceByPiece) {
  const std::string first = std::string(98, 'a') + "Ok";  // ends at the end of a piece
  const std::string second = "bOk" + std::string(94, 'b') + "\0Ok"s + std::string(97, 'b') + "bOk";
  const std::string third = std::string(97, 'c') + "\nOk";
  const std::string left = "after";
  const std::string received = first + second + third;
  ASSERT_EQ(second.size(), 200u);
  const auto run = [](const Script& script) {
    Fixture f("a\nb\nc\nquit\n", script);
    f.rules.judged_piece = 100;
    EXPECT_EQ(f.run(), SessionEnd::finished);
    return std::make_pair(f.out.console, f.out.log);
  };
  const auto [console, log] = run({{'>', "a"}, {'<', received + left}, {'>', "b"}, {'>', "c"}});
  const auto [piecewise_console, piecewise_log] = run({{'>', "a"},
                                                       {'<', first},
                                                       {'>', "b"},
                                                       {'<', second.substr(0, 100)},
                                                       {'<', second.substr(100)},
                                                       {'>', "c"},
                                                       {'<', third}});
  EXPECT_TRUE(same_text(console, piecewise_console + left));
  EXPECT_EQ(log, piecewise_log + left);
  // An answer that ends the run, in the receive or from the pieces kept, leaves the rest to be
  // shown at once.
  for (const bool kept : {false, true}) {
    Fixture terminated(kept ? "a\nterminate\n" : "terminate\n",
                       kept ? Script{{'>', "a"}, {'<', first + first + left}, {'>', "terminate"}}
                            : Script{{'>', "terminate"}, {'<', first + left}});
    terminated.rules.judged_piece = 100;
    EXPECT_EQ(terminated.run(), SessionEnd::finished);
    EXPECT_TRUE(same_text(terminated.out.console,
                          "Ok> " + first + (kept ? "> " + first : "") + "> " + left));
  }
  EXPECT_TRUE(same_text(piecewise_console, "Ok> " + first + "> bOk" + std::string(94 + 97, 'b') +
                                               "bOk> " + third + "> "));
}

TEST(Session, RemembersTheLinesWhoseCommandsWereSent) {
  Fixture f("a\n\n   > f\nb > /dev/null\nterminate\n",
            {{'>', "a"}, {'<', "Ok"}, {'>', "b"}, {'<', "Ok"}, {'>', "terminate"}, {'<', "Ok"}});
  f.run();
  EXPECT_EQ(f.lines.remembered, (std::vector<std::string>{"a", "b > /dev/null", "terminate"}));
  Fixture quit("quit > f\n");
  quit.run();
  EXPECT_EQ(quit.lines.remembered, std::vector<std::string>{});
}

// Before the session waits for more of an answer, all that arrived of it has been written out:
// on the console, and into the redirect file, bar an "O" that may begin its "Ok". The actions
// come in exactly this order.
TEST(Session, WritesOutWhatArrivedBeforeItWaits) {
  Fixture f("a\nb > F\n", {{'>', "a"},
                           {'<', "first\n"},
                           {'.', ""},
                           {'<', "second\nOk"},
                           {'>', "b"},
                           {'<', "one\n"},
                           {'<', "twO"},
                           {'.', ""},
                           {'<', "k"}});
  EXPECT_EQ(f.run(), SessionEnd::finished);
  EXPECT_EQ(f.out.actions,
            (std::vector<std::string>{
                "show Ok> ",       "write-out", "write-out",   "show first\n", "write-out",
                "show second\nOk", "show > ",   "write-out",   "write-out",    "open F",
                "write-out-file",  "write-out", "write one\n", "write tw",     "write-out-file",
                "write-out",       "close",     "show Ok> ",   "write-out",    "write-out"}));
  EXPECT_EQ(f.out.files["F"], "one\ntw");
}

// A stop signal while an answer is awaited: what arrived is kept, the "O" held back included,
// the file is closed, and the session ends with the signal. Nothing more is sent.
TEST(Session, AStopSignalDuringAnAnswerKeepsWhatArrived) {
  Fixture f("a > F\nb\n", {{'>', "a"}, {'<', "partO"}, {'s', ""}});
  EXPECT_EQ(f.run(), SessionEnd::stopped);
  EXPECT_EQ(f.session.stop_signal(), 15);
  EXPECT_EQ(f.out.files["F"], "partO");
  EXPECT_EQ(f.out.written_out, "Ok> ");
}

// The core alone, fed events one by one.
struct Core {
  const SessionActions& take(SessionEvent::Kind kind, std::string_view text = {}) {
    return session.take(SessionEvent::of(kind, text));
  }
  // Starts the session and runs `command`, whose answer is then awaited.
  void run(std::string command) {
    take(SessionEvent::Kind::start);
    line = std::move(command);
    take(SessionEvent::Kind::line);
    take(SessionEvent::Kind::sent);
  }

  SessionRules rules;
  std::string line, target;
  Session session{rules, {line, target}};
};

// The effects of `actions` that show or report, as the console would have them.
std::string console_of(const SessionActions& actions) {
  std::string console;
  for (const SessionEffect& effect : actions.effects) {
    if (effect.kind == SessionEffect::Kind::show ||
        effect.kind == SessionEffect::Kind::show_answer ||
        effect.kind == SessionEffect::Kind::show_closing ||
        effect.kind == SessionEffect::Kind::report) {
      console.append(effect.text);
    }
  }
  return console;
}

std::size_t index_of(const SessionActions& actions, SessionEffect::Kind kind) {
  for (std::size_t index = 0; index < actions.effects.size(); ++index) {
    if (actions.effects[index].kind == kind) {
      return index;
    }
  }
  ADD_FAILURE() << "no such effect";
  return 0;
}

// A signal held while the answer was awaited, found only as it ended, ends the run, even after an
// error answer; one that comes with a failure leaves the failure's end.
TEST(Session, AStopSignalFoundAsTheAnswerEndsEndsTheRun) {
  for (const bool exit_on_error : {false, true}) {
    Core c;
    c.rules.exit_on_error = exit_on_error;
    c.run("a");
    c.take(SessionEvent::Kind::chunk, "Syntax error");
    EXPECT_EQ(c.session.take(SessionEvent::stopped(2)).next, SessionNext::end);
    EXPECT_EQ(c.session.end(), SessionEnd::stopped);
    EXPECT_EQ(c.session.stop_signal(), 2);
  }
  Fixture timed_out("a\n", {{'>', "a"}, {'t', ""}});
  EXPECT_EQ(timed_out.run(), SessionEnd::timed_out);
  timed_out.session.take(SessionEvent::stopped(2));
  EXPECT_EQ(timed_out.session.end(), SessionEnd::timed_out);
}

// A console that fails ends the session at once: no more of the answer, no more lines or
// commands.
TEST(Session, AConsoleThatFailsEndsTheSession) {
  Core c;
  c.run("a");
  c.take(SessionEvent::Kind::chunk, "1\n");
  EXPECT_EQ(c.take(SessionEvent::Kind::console_failed).next, SessionNext::end);
  EXPECT_EQ(c.session.end(), SessionEnd::console_failed);
  Fixture before_a_line("a\n");
  before_a_line.out.fail_console();
  EXPECT_EQ(before_a_line.run(), SessionEnd::console_failed);
}

// Where the outputs keep no log and no records, the usual chunk asks for its text shown and
// nothing else, and then for a receive: the relay's cost per chunk is one effect.
TEST(Session, TheUsualChunkIsOneEffect) {
  Core c;
  c.rules.logged = false;
  c.rules.recorded = false;
  c.run("a");
  const SessionActions& step = c.take(SessionEvent::Kind::chunk, "part of an answer\n");
  ASSERT_EQ(step.effects.size(), 1u);
  EXPECT_EQ(step.effects[0].kind, SessionEffect::Kind::show);
  EXPECT_EQ(step.effects[0].text, "part of an answer\n");
  EXPECT_EQ(step.next, SessionNext::receive);
}

// A redirect file that fails at any of its effects: from there on the answer shows on the
// console, the bytes the file did not take first, and what came after them in the same step.
// In quiet output the answer then ends its line on the console.
TEST(Session, AFileThatFailsPartWayGivesTheRestOfTheStepToTheConsole) {
  using Kind = SessionEffect::Kind;
  for (const bool quiet : {false, true}) {
    for (const Kind failing : {Kind::write_file, Kind::close_file}) {
      Core c;
      c.rules.answers.quiet = quiet;
      c.run("a > F");
      const SessionActions& step = c.take(SessionEvent::Kind::chunk, "one\ntwoOk");
      const std::size_t at = index_of(step, failing);
      const std::string unwritten = failing == Kind::write_file ? "one\ntwo" : "lost";
      const SessionActions& rest = c.session.take(SessionEvent::file_failure(at, unwritten));
      EXPECT_EQ(console_of(rest),
                "Exception - Could not write to file \"F\"\n" + unwritten + (quiet ? "\n" : "Ok> "))
          << quiet;
      EXPECT_EQ(rest.effects.back().kind, Kind::write_out);
      EXPECT_EQ(rest.next, SessionNext::read_line);
    }
  }
}

// A device that wants a line end after each command and ends its answers with "OK\r\n" or
// "ERROR\r\n": every prompt the client prints itself is "> ".
TEST(Session, SpeaksOtherLockStepProtocols) {
  Fixture f("AT\n\nAT+BAD\nATI > /dev/null\nquit\n", {{'>', "AT\r"},
                                                      {'<', "\r\nOK\r\n"},
                                                      {'>', "AT+BAD\r"},
                                                      {'<', "\r\nERR"},
                                                      {'<', "OR\r\n"},
                                                      {'>', "ATI\r"},
                                                      {'<', "\r\nv1\r\nOK"},
                                                      {'<', "\r\n"}});
  f.rules.line_end = "\r";
  f.rules.answers.end_marker = "OK\r\n";
  f.rules.answers.error_marker = "ERROR\r\n";
  f.rules.answers.prompt = "> ";
  EXPECT_EQ(f.run(), SessionEnd::finished);
  EXPECT_EQ(f.out.console, "> \r\nOK\r\n> > \r\nERROR\r\n> > ");
}

TEST(Session, LogsCommandsAnswersAndFailures) {
  Fixture f("md\nbad > /dev/full\nlast\n", {{'>', "md"},
                                            {'<', std::string("1\0x", 3)},
                                            {'<', "Ok"},
                                            {'>', "bad"},
                                            {'<', "Syntax error"},
                                            {'>', "last"},
                                            {'<', "part"},
                                            {'x', ""}});
  EXPECT_EQ(f.run(), SessionEnd::connection_lost);
  EXPECT_EQ(f.out.log,
            "[> md]1\0xOk[end][> bad]Syntax error[end][! Could not write to file \"/dev/full\"]"
            "[> last]part[end][! Could not read from socket.]"s);
}

// An error answer with exit_on_error ends the session once it is shown; nothing more is sent.
TEST(Session, StopsAtTheFirstErrorAnswerWhenAsked) {
  Fixture f("a\nb\nc\n", {{'>', "a"}, {'<', "Ok"}, {'>', "b"}, {'<', "Syntax error"}});
  f.rules.exit_on_error = true;
  EXPECT_EQ(f.run(), SessionEnd::error_answer);
  EXPECT_EQ(f.out.console, "Ok> Ok> Syntax error\nOk> ");
}

// The client's own failure lines begin a line of their own on the console; the socket's line
// stays where scripts know it, right behind what came.
TEST(Session, OwnFailureLinesBeginALineOfTheirOwn) {
  Fixture timed_out("md\n", {{'>', "md"}, {'<', "partial"}, {'t', ""}});
  EXPECT_EQ(timed_out.run(), SessionEnd::timed_out);
  EXPECT_EQ(timed_out.out.console, "Ok> partial\nException - No answer within 1 s.\n");
  Fixture whole_lines("md\n", {{'>', "md"}, {'<', "line\n"}, {'t', ""}});
  EXPECT_EQ(whole_lines.run(), SessionEnd::timed_out);
  EXPECT_EQ(whole_lines.out.console, "Ok> line\nException - No answer within 1 s.\n");
  Fixture closed("md\n", {{'>', "md"}, {'<', "partial"}, {'x', ""}});
  EXPECT_EQ(closed.run(), SessionEnd::connection_lost);
  EXPECT_EQ(closed.out.console, "Ok> partialException - Could not read from socket.\n");
}

// Quiet output: an answer meant for a file that failed is shown with the line feed that ends
// every answer on the console, whether the file could not be opened or refused its writes.
TEST(Session, QuietlyAnAnswerShownInPlaceOfAFileEndsItsLine) {
  for (const char* file : {"/dev/full", "/no/such/dir/F"}) {
    Fixture f(std::string("bogus > ") + file + "\neval 1\n",
              {{'>', "bogus"}, {'<', "Syntax error"}, {'>', "eval 1"}, {'<', "0x1\nOk"}});
    f.rules.answers.quiet = true;
    f.rules.failures_apart = true;
    f.out.failures_on_console = false;
    EXPECT_EQ(f.run(), SessionEnd::finished);
    EXPECT_EQ(f.out.console, "Syntax error\n0x1\n") << file;
  }
}

// The rules of MPD's protocol, by its last lines: a greeting, "OK" or "ACK ...".
struct Mpd {
  Mpd() : end("^OK( MPD |$)"), error("^ACK ") {}
  void apply(SessionRules& rules) const {
    rules.greeting = true;
    rules.line_end = "\n";
    rules.answers.end_marker.clear();
    rules.answers.prompt = "> ";
    rules.answers.end_line = &end;
    rules.answers.error_line = &error;
  }
  LinePattern end, error;
};

// The greeting is read before the first prompt, as an answer to no command: shown after what
// came before, and its end is the first prompt; quiet output leaves it out; the log has it.
TEST(Session, ReadsTheGreetingFirst) {
  const Mpd mpd;
  const Script script{{'<', "OK MPD 0.23.5\n"}, {'>', "ping\n"}, {'<', "OK\n"}};
  Fixture shown("ping\n", script);
  mpd.apply(shown.rules);
  EXPECT_EQ(shown.run(), SessionEnd::finished);
  EXPECT_EQ(shown.out.console, "OK MPD 0.23.5\n> OK\n> ");
  EXPECT_EQ(shown.out.log, "OK MPD 0.23.5\n[end][> ping]OK\n[end]");
  Fixture quiet("ping\n", script);
  mpd.apply(quiet.rules);
  quiet.rules.answers.quiet = true;
  EXPECT_EQ(quiet.run(), SessionEnd::finished);
  EXPECT_EQ(quiet.out.console, "OK\n");
  EXPECT_EQ(quiet.out.log, shown.out.log);
}

// MPD's error answer is a line of its own, with no "OK" after it.
TEST(Session, EndsAtAnErrorLine) {
  const Mpd mpd;
  Fixture f("bogus\nping\n", {{'<', "OK MPD 0.23.5\n"},
                              {'>', "bogus\n"},
                              {'<', "ACK [5@0] {} unknown command \"bogus\"\n"}});
  mpd.apply(f.rules);
  f.rules.exit_on_error = true;
  EXPECT_EQ(f.run(), SessionEnd::error_answer);
  EXPECT_EQ(f.out.console, "OK MPD 0.23.5\n> ACK [5@0] {} unknown command \"bogus\"\n> ");
}

// An SMTP reply whose lines arrive in separate receives ends at its last line, which goes into
// the file with the rest; a ">" in a command is sent when redirects are off.
TEST(Session, EndsAtTheLastLineOfAReplyAndSendsWhatHoldsARedirectSign) {
  const LinePattern end("^\\d{3}( |$)");
  const LinePattern error("^[45]\\d\\d( |$)");
  for (const bool redirects : {true, false}) {
    Fixture f("EHLO localhost > F\nMAIL FROM:<a@b>\n",
              {{'<', "220 localhost ESMTP\r\n"},
               {'>', "EHLO localhost\r\n"},
               {'<', "250-localhost\r\n"},
               {'<', "250-SIZE 33554432\r\n"},
               {'<', "250 HELP\r\n"},
               {'>', redirects ? "MAIL FROM:<a@b\r\n" : "MAIL FROM:<a@b>\r\n"},
               {'<', "250 OK\r\n"}});
    f.rules.greeting = true;
    f.rules.line_end = "\r\n";
    f.rules.redirects = redirects;
    f.rules.answers.end_marker.clear();
    f.rules.answers.quiet = true;
    f.rules.answers.end_line = &end;
    f.rules.answers.error_line = &error;
    if (!redirects) {
      f.script[1].second = "EHLO localhost > F\r\n";
    }
    EXPECT_EQ(f.run(), SessionEnd::finished);
    const std::string reply = "250-localhost\r\n250-SIZE 33554432\r\n250 HELP\r\n";
    EXPECT_EQ(f.out.files[redirects ? "F" : "none"], redirects ? reply : "");
    // Taken for a redirect, MAIL FROM:<a@b> names a file with no name.
    EXPECT_EQ(f.out.console,
              (redirects ? "Exception - Could not open file \"\"\n" : reply) + "250 OK\r\n");
  }
}

// Zero bytes are kept with binary answers, and end the text of a receive without.
TEST(Session, KeepsZeroBytesOnlyWhenAnswersAreBinary) {
  for (const bool binary : {false, true}) {
    Fixture f("get\n", {{'>', "get"}, {'<', "a\0b"s}, {'<', "\0Ok"s}, {'<', "Ok"}});
    f.rules.binary = binary;
    f.rules.answers.quiet = true;
    if (binary) {
      f.script.pop_back();  // the second chunk ends the answer
    }
    EXPECT_EQ(f.run(), SessionEnd::finished);
    EXPECT_EQ(f.out.console, binary ? "a\0b\0\n"s : "a\n"s);
    EXPECT_EQ(f.out.log, binary ? "[> get]a\0b\0Ok[end]"s : "[> get]a\0b\0OkOk[end]"s);
  }
}

// Over telnet: the negotiation is answered and shows nowhere, a command's 0xFF byte is sent
// doubled, and the server's echo of the command, with its line end and the zero byte after it, is
// not shown again, wherever the receives cut it.
TEST(Session, SpeaksTelnetAndLeavesOutTheEcho) {
  const std::string iac = "\xff";
  const std::string greeting =
      iac + "\xfb\x03" + iac + "\xfb\x01" + "Open On-Chip Debugger\r\n\r> ";
  // The server echoes the 0xFF byte as telnet sends one: doubled.
  const std::string answer = "version\xff\xff\r\n"s + '\0' + "Open On-Chip Debugger 0.12.0\r\n\r> ";
  for (std::size_t cut = 1; cut < answer.size(); ++cut) {
    Fixture f("version\xff\n", {{'<', greeting},
                                {'>', iac + "\xfd\x03" + iac + "\xfd\x01"},
                                {'>', "version\xff\xff\r\n"},
                                {'<', answer.substr(0, cut)},
                                {'<', answer.substr(cut)}});
    f.rules.greeting = true;
    f.rules.telnet = true;
    f.rules.line_end = "\r\n";
    f.rules.answers.end_marker = "\r> ";
    f.rules.answers.prompt = "> ";
    f.rules.answers.quiet = true;
    EXPECT_EQ(f.run(), SessionEnd::finished);
    EXPECT_EQ(f.out.console, "Open On-Chip Debugger 0.12.0\r\n") << cut;
  }
}

// Each answer has a record: how it ended, with the failure that cut it short and the bytes
// received for it, and the file it was meant for; a send that timed out has one too.
TEST(Session, KeepsARecordOfEachAnswer) {
  Fixture f("a\nb > F\nc > /dev/full\nd\ne\n", {{'>', "a"},
                                                {'<', "1\nOk"},
                                                {'>', "b"},
                                                {'<', "2\nOk"},
                                                {'>', "c"},
                                                {'<', "3\nOk"},
                                                {'>', "d"},
                                                {'<', "part"},
                                                {'s', ""}});
  EXPECT_EQ(f.run(), SessionEnd::stopped);
  EXPECT_EQ(f.out.records,
            "[a text 1\nOk ok 4][b file F ok 4][c file /dev/full file_error Could not write to "
            "file \"/dev/full\" text 3\n ok 4][d text part stopped 4]");
  Fixture send("a\n", {{'t', ""}});
  EXPECT_EQ(send.run(), SessionEnd::timed_out);
  EXPECT_EQ(send.out.records, "[a timeout (No answer within 1 s.) 0]");
}

}  // namespace
