// A session run by the real one-connection driver with no I/O at all: a scripted connection,
// lines from a text, stop signals that the test raises, and outputs kept in memory.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "client/core/session.h"
#include "client/drive/one_connection.h"
#include "tests/support/fake_connection.h"
#include "tests/support/fake_line_reader.h"
#include "tests/support/fake_stop_signals.h"
#include "tests/support/recorded_outputs.h"

struct DrivenSession {
  explicit DrivenSession(std::string input) : lines(std::move(input)) {
    server.on_input = [this] { lines.came(); };
  }

  // Runs the session to its end: the server's script must have been played whole, and the stop
  // signals let go.
  SessionEnd run() {
    const SessionEnd end = driver.run();
    EXPECT_EQ(server.failures(), "");
    EXPECT_FALSE(stop_signals.holding());
    return end;
  }

  FakeConnection server;
  FakeLineReader lines;
  FakeStopSignals stop_signals;
  RecordedOutputs out;
  SessionRules rules;
  std::string line, target, chunk;
  Session session{rules, {line, target}};
  OneConnectionDriver driver{session, out, {server, lines, stop_signals}, line, chunk};
};
