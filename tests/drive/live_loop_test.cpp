// The one-connection driver while no line is at hand: it waits for the line and the server at
// once, and what the server says meanwhile is its own, shown as it comes and never the start of
// the next answer; a close meanwhile ends the run at once.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "client/core/line_pattern.h"
#include "client/terminal/command_list_reader.h"
#include "tests/support/driven_session.h"

namespace {

// A session whose lines are typed once the server waits for them, judged exactly with the end
// line "END" and, where given, event lines.
struct Typed : DrivenSession {
  explicit Typed(std::string input, const std::string& events = {})
      : DrivenSession(std::move(input)),
        end("^END$"),
        event(events.empty() ? nullptr : std::make_unique<LinePattern>(events)) {
    lines.at_hand = false;
    server.unread_chunks_wait = true;
    rules.answers.exact = true;
    rules.answers.prompt = "> ";
    rules.answers.end_line = &end;
    rules.event_line = event.get();
  }

  LinePattern end;
  std::unique_ptr<LinePattern> event;
};

struct Case {
  const char* name;
  std::vector<std::string> between;  // chunks that come after a's answer, before b is typed
  std::string events;                // the event-line pattern, if any
  std::string console;
  std::string records;
  std::string log;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class Between : public testing::TestWithParam<Case> {};

TEST_P(Between, AnswersIsTheServersOwnShownAsItComes) {
  const Case& c = GetParam();
  Typed d("a\nb\n", c.events);
  d.server.expect("a").chunk("1\nEND\n");
  for (const std::string& chunk : c.between) {
    d.server.chunk(chunk);
  }
  d.server.expect("b").chunk("2\nEND\n");
  EXPECT_EQ(d.run(), SessionEnd::finished);
  EXPECT_EQ(d.out.console, c.console);
  EXPECT_EQ(d.out.records, c.records);
  EXPECT_EQ(d.out.log, c.log);
}

const std::string a_record = "[a text 1\nEND\n ok 6]";
const std::string b_record = "[b text 2\nEND\n ok 6]";

INSTANTIATE_TEST_SUITE_P(
    Live, Between,
    testing::Values(Case{"nothing",
                         {},
                         "",
                         "> 1\nEND\n> 2\nEND\n> ",
                         a_record + b_record,
                         "[> a]1\nEND\n[end][> b]2\nEND\n[end]"},
                    // Records hold whole lines, however the bytes were cut; the rest of a line once
                    // the next line is read.
                    Case{"bytes_cut_anyhow",
                         {"lin", "k up\nlink d", "own\nr1# "},
                         "",
                         "> 1\nEND\n> link up\nlink down\nr1# 2\nEND\n> ",
                         a_record +
                             "[unsolicited link up\n][unsolicited link down\n][unsolicited r1# ]" +
                             b_record,
                         "[> a]1\nEND\n[end]link up\nlink down\nr1# [> b]2\nEND\n[end]"},
                    Case{"an_event_line_is_an_event",
                         {"650 BW 1 2\nother\n"},
                         "^650 ",
                         "> 1\nEND\n> 650 BW 1 2\nother\n2\nEND\n> ",
                         a_record + "[unsolicited other\n]" + b_record,
                         "[> a]1\nEND\n[end][* 650 BW 1 2\n]other\n[> b]2\nEND\n[end]"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Bytes that came behind an answer's end, in its chunk, are the server's own as well once no line
// is at hand: shown then, not as the start of the next answer.
TEST(LiveLoop, BytesBehindAnAnswersEndAreShownOnceTheLineIsAwaited) {
  Typed d("a\nb\n");
  d.server.expect("a").chunk("1\nEND\nlate\n").expect("b").chunk("2\nEND\n");
  EXPECT_EQ(d.run(), SessionEnd::finished);
  EXPECT_EQ(d.out.console, "> 1\nEND\n> late\n2\nEND\n> ");
  EXPECT_EQ(d.out.records, a_record + "[unsolicited late\n]" + b_record);
}

// Lines at hand, as a script's are, leave them the start of the next answer, as ever: a script's
// output does not depend on when the server's bytes came.
TEST(LiveLoop, WithTheLineAtHandBytesBehindTheEndBeginTheNextAnswer) {
  Typed d("a\nb\n");
  d.lines.at_hand = true;
  d.server.expect("a").chunk("1\nEND\nlate\n").expect("b").chunk("2\nEND\n");
  EXPECT_EQ(d.run(), SessionEnd::finished);
  EXPECT_EQ(d.out.console, "> 1\nEND\n> late\n2\nEND\n> ");
  EXPECT_EQ(d.out.records, a_record + "[b text late\n text 2\nEND\n ok 11]");
}

// The server's close while the next line is awaited ends the run at once, in the words the next
// command would have found; nothing more is read or sent.
TEST(LiveLoop, ACloseWhileTheLineIsAwaitedEndsTheRunAtOnce) {
  Typed d("a\nb\n");
  d.server.expect("a").chunk("1\nEND\nbye\n").close();
  EXPECT_EQ(d.run(), SessionEnd::connection_lost);
  EXPECT_EQ(d.out.console, "> 1\nEND\n> bye\nException - Could not read from socket.\n");
  EXPECT_EQ(d.server.sent(), "a");
}

// Where lines come as a script's do, the close is found by the next command, as it was before
// the server was heard between answers; and where no command follows, the run ends well: its
// status does not depend on whether the close or the end of input came first.
TEST(LiveLoop, AScriptsNextCommandFindsTheClose) {
  for (const bool more : {true, false}) {
    SCOPED_TRACE(more ? "a command follows" : "the input ends");
    Typed d(more ? "a\nb\n" : "a\n");
    d.rules.idle_close_ends_run = false;
    d.server.expect("a").chunk("1\nEND\nbye\n").close();
    if (more) {
      d.server.expect("b").close();  // as a closed socket says again
    }
    EXPECT_EQ(d.run(), more ? SessionEnd::connection_lost : SessionEnd::finished);
    EXPECT_EQ(d.out.console, more ? "> 1\nEND\n> bye\nException - Could not read from socket.\n"
                                  : "> 1\nEND\n> bye\n");
  }
}

// Telnet that the server negotiates meanwhile is answered at once, as within an answer.
TEST(LiveLoop, TelnetMeanwhileIsAnsweredAtOnce) {
  Typed d("a\nb\n");
  d.rules.telnet = true;
  d.server.expect("a")
      .chunk("1\nEND\n")
      .chunk(
          "\xff\xfd\x18"
          "hi\n");
  d.server.expect("\xff\xfc\x18").expect("b").chunk("2\nEND\n");
  EXPECT_EQ(d.run(), SessionEnd::finished);
  EXPECT_EQ(d.out.console, "> 1\nEND\n> hi\n2\nEND\n> ");
}

// A stop signal while the line is awaited ends the run as ever, unless the reader takes it as a
// key of its own; then the line is awaited on.
TEST(LiveLoop, AStopSignalWhileTheLineIsAwaitedEndsTheRunUnlessTheReaderTakesIt) {
  for (const bool taken : {false, true}) {
    SCOPED_TRACE(taken);
    Typed d("a\nb\n");
    d.lines.take_stops = taken;
    d.server.expect("a").chunk("1\nEND\n").signal();
    if (taken) {
      d.server.expect("b").chunk("2\nEND\n");
    }
    d.server.on_signal = [&] { d.stop_signals.raise(2); };
    EXPECT_EQ(d.run(), taken ? SessionEnd::finished : SessionEnd::stopped);
    EXPECT_EQ(d.server.sent(), taken ? "ab" : "a");
  }
}

// The pause between rounds of commands is waited out beside the server: what it says meanwhile is
// shown then, not with the next round; the pause is waited for no longer than it lasts.
TEST(LiveLoop, ThePauseBetweenRoundsHearsTheServer) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::microseconds> slept;
  CommandListReader rounds(
      {"a"}, 2, 1s, [&](std::chrono::microseconds time) { slept.push_back(time); },
      [&] { return now; });
  Typed d("");
  d.server.expect("a").chunk("1\nEND\n").chunk("tick\n").expect("a").chunk("2\nEND\n");
  d.server.on_wait = [&] { now += 400ms; };
  OneConnectionDriver driver(d.session, d.out, {d.server, rounds, d.stop_signals}, d.line, d.chunk);
  EXPECT_EQ(driver.run(), SessionEnd::finished);
  EXPECT_EQ(d.server.failures(), "");
  EXPECT_EQ(d.out.console, "> 1\nEND\n> tick\n2\nEND\n> ");
  EXPECT_EQ(d.out.records, a_record + "[unsolicited tick\n][a text 2\nEND\n ok 6]");
  EXPECT_EQ(slept, (std::vector<std::chrono::microseconds>{0us}));
}

// A close in the pause between rounds, where the next command is to find it: the rest of the
// pause is slept out, with no server to wait on, and the next round's command meets the close.
TEST(LiveLoop, ACloseInThePauseIsFoundByTheNextRound) {
  using namespace std::chrono_literals;
  std::chrono::steady_clock::time_point now{};
  std::vector<std::chrono::microseconds> slept;
  CommandListReader rounds(
      {"a"}, 2, 1s, [&](std::chrono::microseconds time) { slept.push_back(time); },
      [&] { return now; });
  Typed d("");
  d.rules.idle_close_ends_run = false;
  d.server.expect("a").chunk("1\nEND\n").close().expect("a").close();
  d.server.on_wait = [&] { now += 400ms; };
  OneConnectionDriver driver(d.session, d.out, {d.server, rounds, d.stop_signals}, d.line, d.chunk);
  EXPECT_EQ(driver.run(), SessionEnd::connection_lost);
  EXPECT_EQ(d.server.failures(), "");
  EXPECT_EQ(d.out.console, "> 1\nEND\n> Exception - Could not read from socket.\n");
  EXPECT_EQ(slept, (std::vector<std::chrono::microseconds>{600ms}));
}

}  // namespace
