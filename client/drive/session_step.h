// The one step of a session that every driver takes: the session is fed an event, and what it
// asks for is carried out on its outputs and its connection until it must wait. A driver only
// waits, and says what the wait brought; a line is read, a command sent and a receive tried here.
#pragma once

#include <string>

#include "client/core/session.h"
#include "client/drive/connection.h"
#include "client/output/session_outputs.h"
#include "client/terminal/line_reader.h"

// Where a session has stopped for its driver.
enum class SessionPause {
  line,     // the next line is wanted: read_line()
  receive,  // data may have arrived already: receive()
  wait,     // a wait for the server, then receive(); or a time-out, a loss, a stop
  secret,   // a password typed at the terminal: read_secret()
  send,     // a command goes out in steps: room in the connection, then go_on_sending()
  ended,
};

class SessionStep {
 public:
  // `line` is the session's workspace line; `chunk` the string each receive overwrites. All must
  // outlive the step.
  // With `in_steps`, a command goes out as the connection takes it, and the step pauses for room
  // rather than waiting in the send.
  SessionStep(Session& session, SessionOutputs& outputs, Connection& server, LineReader& input,
              std::string& line, std::string& chunk, bool in_steps = false)
      : session_(session),
        out_(outputs),
        server_(server),
        input_(input),
        line_(line),
        chunk_(chunk),
        in_steps_(in_steps) {}

  SessionPause start();
  SessionPause read_line();
  // No line is at hand: the session shows what came after the last answer, and waits on.
  SessionPause idle();
  // The password asked for, as typed; empty where none could be.
  SessionPause secret_typed(std::string_view secret);
  SessionPause receive();
  // The last receive found data.
  bool found_data() const { return found_data_; }
  // A receive found the connection closed or failed: it is not watched any more.
  bool connection_gone() const { return gone_; }
  // More of the command in hand, once the connection has room.
  SessionPause go_on_sending();
  // True while a command goes out in steps.
  bool sending() const { return sent_ < in_steps_sending_.size(); }
  // An event that a wait brought: a time-out, a lost connection, a stop signal. Its text is
  // copied.
  SessionPause take(const SessionEvent& event);

 private:
  // Feeds `event`, whose text the step holds, and carries out what follows up to a wait.
  SessionPause run(SessionEvent event);
  bool carry_out(const SessionActions& actions, SessionEvent& failure);
  bool put(const SessionEffect& effect);
  bool console_ok(SessionEvent& failure);
  bool replies_sent(std::string_view replies, SessionEvent& failure);
  SessionEvent send(std::string_view bytes);
  SessionEvent failure_event(SessionEvent::Kind kind, std::string message);

  Session& session_;
  SessionOutputs& out_;
  Connection& server_;
  LineReader& input_;
  std::string& line_;
  std::string& chunk_;
  std::string message_;    // the text of the last failure, which the session's effects point into
  std::string detail_;     // and its status line
  std::string unwritten_;  // what the redirect file did not take
  std::string in_steps_sending_;  // the command going out in steps
  std::size_t sent_ = 0;          // of it
  bool console_failed_ = false;
  bool found_data_ = false;
  bool gone_ = false;
  bool closed_before_send_ = false;  // the command in hand went to a connection closed already
  bool in_steps_;
};
