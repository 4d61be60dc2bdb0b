// The driver of one session over one connection: it waits for lines, for the server and for the
// stop signals, and hands what each wait brought to the session's step, until the session ends.
#pragma once

#include <string>

#include "client/core/session.h"
#include "client/drive/connection.h"
#include "client/drive/session_step.h"
#include "client/drive/stop_signals.h"
#include "client/output/session_outputs.h"
#include "client/terminal/line_reader.h"

struct DriverPeers {
  Connection& server;
  LineReader& input;
  StopSignals& stop_signals;
};

class OneConnectionDriver {
 public:
  // `line` is the session's workspace line, which lines are read into; `chunk` the string each
  // receive overwrites. All must outlive the driver.
  OneConnectionDriver(Session& session, SessionOutputs& outputs, DriverPeers peers,
                      std::string& line, std::string& chunk)
      : session_(session),
        peers_(peers),
        step_(session, outputs, peers.server, peers.input, line, chunk) {}

  // Runs the session to its end. When it returns, everything received has been written out and
  // the redirect file is closed.
  SessionEnd run();

 private:
  SessionPause after_answer(bool ending);
  SessionPause await_data(SessionPause pause);
  SessionPause wait_and_receive();

  Session& session_;
  DriverPeers peers_;
  SessionStep step_;
  bool holding_ = false;  // the stop signals are held: an answer is awaited, or the next line is
                          // at hand
};
