// The driver of one session over one connection: it reads the lines, sends the commands, waits
// on the socket and the stop signals, and feeds the session what happens, chunk by chunk, until
// the session ends.
#pragma once

#include <string>

#include "client/core/session.h"
#include "client/drive/connection.h"
#include "client/drive/stop_signals.h"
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
  OneConnectionDriver(Session& session, DriverPeers peers, std::string& line, std::string& chunk)
      : session_(session), peers_(peers), line_(line), chunk_(chunk) {}

  // Runs the session to its end. When it returns, everything received has been written out and
  // the redirect file is closed.
  SessionEnd run();

 private:
  void do_read_line();
  void do_send();
  void do_receive();
  void do_wait_and_receive();
  void do_send_replies();
  void do_after_answer_event();

  Session& session_;
  DriverPeers peers_;
  std::string& line_;
  std::string& chunk_;
  bool holding_ = false;  // the stop signals are held: an answer is awaited
};
