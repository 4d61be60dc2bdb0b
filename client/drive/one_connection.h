// The driver of one session over one connection: it waits for lines, for the server and for the
// stop signals, and hands what each wait brought to the session's step, until the session ends.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "client/core/session.h"
#include "client/core/time_limit.h"
#include "client/drive/connection.h"
#include "client/drive/flood_watch.h"
#include "client/drive/session_step.h"
#include "client/drive/stop_signals.h"
#include "client/output/session_outputs.h"
#include "client/terminal/line_reader.h"

struct DriverPeers {
  Connection& server;
  LineReader& input;
  StopSignals& stop_signals;
};

// The time limit of each part of an answer, which an answer whose data never stops coming is held
// to as well, and the clock it is measured by.
struct AnswerLimit {
  std::optional<TimeLimit> limit;
  std::function<FloodWatch::Clock::time_point()> now = FloodWatch::Clock::now;
};

class OneConnectionDriver {
 public:
  // `line` is the session's workspace line, which lines are read into; `chunk` the string each
  // receive overwrites. All must outlive the driver.
  OneConnectionDriver(Session& session, SessionOutputs& outputs, DriverPeers peers,
                      std::string& line, std::string& chunk, AnswerLimit limit = {})
      : session_(session),
        peers_(peers),
        step_(session, outputs, peers.server, peers.input, line, chunk),
        limit_(std::move(limit)),
        flood_(span_of(limit_.limit)) {}

  // At a terminal, Ctrl-C while an answer is awaited sends `bytes` to the server, as they are,
  // and the answer is awaited on; else it ends the run as the other stop signals do.
  void interrupt_with(std::string bytes) { interrupt_ = std::move(bytes); }

  // Runs the session to its end. When it returns, everything received has been written out and
  // the redirect file is closed.
  SessionEnd run();

 private:
  SessionPause after_answer(bool ending);
  SessionPause next_line();
  SessionPause read_line_alone();
  SessionPause read_secret();
  SessionPause await_pause();
  SessionPause await_line(SOCKET handle);
  net::Waited wait_for_line(SOCKET handle, bool& input_ready);
  void hold();
  SessionPause await_data(SessionPause pause);
  SessionPause wait_and_receive();
  SessionPause receive_in_flood();
  SessionPause received(SessionPause pause);
  bool interrupted_device(int signal);
  void pass_keys();

  Session& session_;
  DriverPeers peers_;
  SessionStep step_;
  AnswerLimit limit_;
  FloodWatch flood_;
  std::string interrupt_;
  std::string keys_;      // typed for the device
  bool holding_ = false;  // the stop signals are held: an answer is awaited, or the next line is
                          // at hand
};
