// The one-connection driver over a scripted fake of the connection: it writes out before every
// wait, holds the stop signals while an answer is awaited and lets them go after, and ends where
// the session ends.
#include "client/drive/one_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/driven_session.h"
#include "tests/support/fake_line_reader.h"
#include "tests/support/fake_stop_signals.h"
#include "tests/support/recorded_outputs.h"

namespace {

using Driven = DrivenSession;

// Before the driver waits for more of an answer, or for the next line beside the server, all
// that arrived has been written out; a chunk that has arrived is taken without a wait.
TEST(OneConnection, WritesOutWhatArrivedBeforeItWaits) {
  Driven d("a\nb > F\nquit\n");
  d.lines.at_hand = false;
  d.server.expect("a").chunk("first\n").pause().chunk("second\nOk");
  d.server.expect("b").chunk("one\n").chunk("twO").pause().chunk("k");
  std::vector<std::string> seen;
  d.server.on_wait = [&] { seen.push_back(d.out.written_out + "|" + d.out.files["F"]); };
  EXPECT_EQ(d.run(), SessionEnd::finished);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Ok> |", "Ok> |", "Ok> first\n|", "Ok> first\nsecond\nOk> |",
                                      "Ok> first\nsecond\nOk> |", "Ok> first\nsecond\nOk> |one\ntw",
                                      "Ok> first\nsecond\nOk> Ok> |one\ntw"}));
  EXPECT_EQ(d.out.files["F"], "one\ntw");
  EXPECT_EQ(d.server.sent(), "ab");
  EXPECT_EQ(d.lines.remembered, (std::vector<std::string>{"a", "b > F"}));
}

// A stop signal while an answer is awaited cuts it short and ends the run with the signal;
// nothing more is sent.
TEST(OneConnection, AStopSignalDuringAnAnswerEndsTheRun) {
  Driven d("a > F\nb\n");
  d.server.expect("a").chunk("partO").signal();
  d.server.on_signal = [&] { d.stop_signals.raise(15); };
  EXPECT_EQ(d.run(), SessionEnd::stopped);
  EXPECT_EQ(d.session.stop_signal(), 15);
  EXPECT_EQ(d.out.files["F"], "partO");
}

// A signal that comes as an answer ends, before the driver stops holding them, still ends the
// run, whether the next line is at hand or must be waited for.
TEST(OneConnection, AStopSignalAtTheEndOfAnAnswerEndsTheRun) {
  for (const bool at_hand : {false, true}) {
    SCOPED_TRACE(at_hand);
    Driven d("a\nb\n");
    d.lines.at_hand = at_hand;
    d.server.expect("a").chunk("1Ok");
    d.server.on_wait = [&] {
      if (!d.server.sent().empty()) {
        d.stop_signals.raise(2);
      }
    };
    EXPECT_EQ(d.run(), SessionEnd::stopped);
    EXPECT_EQ(d.session.stop_signal(), 2);
    EXPECT_EQ(d.out.written_out, "Ok> 1Ok> ");
  }
}

// The signals are held once, from the first wait to the end, rather than again for each answer:
// lines at hand need no wait before their commands go, and lines waited for are waited for
// beside the server, where a signal ends the wait as it ends one for an answer.
TEST(OneConnection, TheSignalsStayHeldBetweenAnswers) {
  for (const bool at_hand : {false, true}) {
    SCOPED_TRACE(at_hand);
    Driven d("a\nb\nc\nquit\n");
    d.lines.at_hand = at_hand;
    d.server.expect("a").chunk("1Ok").expect("b").chunk("2Ok").expect("c").chunk("3Ok");
    EXPECT_EQ(d.run(), SessionEnd::finished);
    EXPECT_EQ(d.stop_signals.holds(), 1);
    EXPECT_EQ(d.server.sent(), "abc");
  }
}

// A console that fails while the driver waits ends the run at the next chunk: no more of the
// answer, no more lines or commands.
TEST(OneConnection, AConsoleThatFailsEndsTheRun) {
  Driven d("a\nb\n");
  d.server.expect("a").chunk("1\n").pause().chunk("2Ok");
  d.server.on_wait = [&] { d.out.fail_console(); };
  EXPECT_EQ(d.driver.run(), SessionEnd::console_failed);
  EXPECT_EQ(d.server.sent(), "a");
}

// A telnet reply that cannot be sent is a lost connection, as it is among many targets: the
// server would wait for it.
TEST(OneConnection, ATelnetReplyThatCannotBeSentIsALostConnection) {
  Driven d("a\nb\n");
  d.rules.telnet = true;
  d.server.expect("a")
      .chunk(
          "\xff\xfd\x18"
          "1\n")
      .refuse_write();
  EXPECT_EQ(d.run(), SessionEnd::connection_lost);
  EXPECT_EQ(d.server.sent(), "a");
  EXPECT_EQ(d.out.console, "Ok> 1\nException - Could not write to socket.\n");
}

// A server that never stops sending and never ends the answer: every receive finds data, and
// each moves the test's clock on by a millisecond.
class FloodingConnection : public Connection {
 public:
  void write(std::string_view) override {}
  bool read_arrived(std::string& chunk) override {
    chunk = "abc\r\n";
    ++receives;
    now += std::chrono::milliseconds(1);
    on_receive();
    return true;
  }
  net::Waited wait_for_data() override {
    ++waits;
    return net::Waited::ready;
  }
  net::Waited wait_beside(SOCKET, net::Limit, bool& input_ready) override {
    input_ready = false;
    return wait_for_data();
  }

  FloodWatch::Clock::time_point now{};
  int receives = 0;
  int waits = 0;
  std::function<void()> on_receive = [] {};
};

struct Flooded {
  Flooded() { lines.at_hand = true; }

  FloodingConnection server;
  FakeLineReader lines{"flood\n"};
  FakeStopSignals stop_signals;
  RecordedOutputs out;
  SessionRules rules;
  std::string line, target, chunk;
  Session session{rules, {line, target}};
  OneConnectionDriver driver{
      session, out,   {server, lines, stop_signals},
      line,    chunk, {TimeLimit{std::chrono::seconds(2), "2"}, [this] { return server.now; }}};
};

// With no wait to end, a stop signal is still taken, at the next receive; and data that keeps
// coming for the whole time limit ends the answer as a wait that passes it would. Both used to
// go unheard for as long as the server kept sending.
TEST(OneConnection, AFloodThatNeverEndsIsStillStoppedAndTimedOut) {
  {
    Flooded f;
    f.server.on_receive = [&] {
      if (f.server.receives == 50) {
        f.stop_signals.raise(15);
      }
    };
    EXPECT_EQ(f.driver.run(), SessionEnd::stopped);
    EXPECT_EQ(f.session.stop_signal(), 15);
    EXPECT_EQ(f.server.receives, 50);
  }
  {
    Flooded f;
    EXPECT_EQ(f.driver.run(), SessionEnd::timed_out);
    EXPECT_EQ(f.server.receives, 2001);  // the first at 1 ms, the last at 2001
    EXPECT_NE(f.out.console.find("Exception - The answer did not end within 2 s.\n"),
              std::string::npos);
  }
}

// A receive that fails with the platform's error number has the socket layer's status line said
// where the session says the failure: on the console right behind what came, in the log and in
// the answer's record alike.
TEST(OneConnection, AFailedReceivesStatusLineGoesWhereItsFailureGoes) {
  Driven d("a\n");
  d.server.expect("a").chunk("part").reset(104);
  EXPECT_EQ(d.run(), SessionEnd::connection_lost);
  const std::string status = "status == -1  errno == 104 in Socket::recv";
  EXPECT_EQ(d.out.console, "Ok> part" + status + "\nException - Could not read from socket.\n");
  EXPECT_EQ(d.out.log, "[> a]part[! " + status + "][end][! Could not read from socket.]");
  EXPECT_EQ(d.out.records,
            "[a text part status " + status + " closed (Could not read from socket.) 4]");
}

}  // namespace
