// One session with a command server as a state machine with no I/O. It is fed events (a line
// to run or the end of input, the command sent, bytes received, the connection lost, a time-out,
// a stop signal) and answers with actions: it says what it wants next (a line, bytes sent, data),
// and puts its text where it goes through SessionOutputs, which a driver carries out at once.
// Every decision of a session is made here: how an answer ends, what is passed on and what held
// back, which prompt follows, the redirect file's fate, what a failure prints, when the run ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/answer.h"
#include "client/core/input_line.h"
#include "client/core/telnet.h"

// Where a session's text goes, and what it learns of the redirect file. Each call is carried out
// before it returns.
class SessionOutputs {
 public:
  virtual ~SessionOutputs() = default;

  // The console: prompts, answers, and failure lines when they are not apart.
  virtual void show(std::string_view text) = 0;
  // True once the console cannot be written any more.
  virtual bool console_failed() const = 0;
  // The stream of failure lines: the console itself, or standard error in quiet output.
  virtual void report(std::string_view line) = 0;

  // The redirect file, opened afresh for each redirected answer. Each returns false when the file
  // failed; unwritten() then gives every byte that did not reach it.
  virtual bool open_file(const std::string& name) = 0;
  virtual bool write_file(std::string_view text) = 0;
  virtual bool write_out_file() = 0;
  virtual bool close_file() = 0;
  virtual std::string unwritten() = 0;

  // The session log.
  virtual void log_command(std::string_view command) = 0;
  virtual void log_received(std::string_view bytes) = 0;
  virtual void log_end_answer() = 0;
  virtual void log_failure(std::string_view message) = 0;

  // Everything put so far reaches the system: the session is about to wait.
  virtual void write_out() = 0;

  // `typed`, a line as it was read, had its command sent: a line for a terminal's history.
  virtual void remember(const std::string& typed) = 0;

  // Each answer as a record, for outputs that keep one (JSON Lines); nothing by default. A record
  // begins as its command is about to be sent, or the greeting awaited; names the file its answer
  // is meant for and how that failed; gets the answer's text as it is shown; and ends with how
  // the answer ended, the message of a failure that cut it short, and the bytes received for it.
  enum class Outcome { ok, error, timeout, closed, stopped };
  virtual void record_begins(std::string_view /*command*/, bool /*greeting*/) {}
  virtual void record_file(std::string_view /*name*/) {}
  virtual void record_file_error(std::string_view /*message*/) {}
  virtual void record_text(std::string_view /*text*/) {}
  virtual void record_ends(Outcome /*outcome*/, std::string_view /*failure*/,
                           std::uint64_t /*bytes*/) {}
};

struct SessionRules {
  AnswerRules answers;
  bool exit_on_error = false;   // the first error answer ends the session
  std::string line_end;         // appended to every command, in the same send
  bool failures_apart = false;  // failure lines go to a stream of their own, not the console
  bool greeting = false;        // the server speaks first: its greeting is read as an answer
  bool redirects = true;        // a ">" in a line redirects its answer; else it is sent
  bool binary = false;          // zero bytes are kept in the answers; else text ends at one
  bool telnet = false;          // the connection speaks telnet
};

enum class SessionEnd {
  finished,         // "quit", the answer to "terminate", or the end of input
  connection_lost,  // a read failed; the connection is not read again
  console_failed,   // the console could not be written; nothing more was read or sent
  stopped,          // a stop signal came while an answer was awaited, or as it ended
  timed_out,        // the server took longer than the time-out; nothing more was sent
  error_answer,     // an error answer, with exit_on_error
};

// The working strings of a session, which the entry creates and owns for the whole run.
struct SessionWorkspace {
  std::string& line;    // the line read, cut down to its command
  std::string& target;  // where the command's answer goes: "stdout" or a file name
};

class Session {
 public:
  enum class Wants {
    line,     // the next line, read into the workspace's line: take_line(), or take_end_of_input()
    send,     // to_send() sent in one send: take_sent(), or take_time_out()
    data,     // what the server sends next: take_chunk(), or a failure, time-out or stop
    nothing,  // the session has ended: end()
  };

  // `rules` and `outputs` must outlive the session.
  Session(const SessionRules& rules, SessionOutputs& outputs, SessionWorkspace workspace);

  // Shows the first prompt; from then on the session wants a line. With a greeting, it wants the
  // greeting first, as the answer to no command.
  void start();

  Wants wants() const { return wants_; }

  // The workspace's line has been read: it is cut at its redirect and run.
  void take_line();
  void take_end_of_input();

  // The bytes to send, while it wants that.
  const std::string& to_send() const { return sent_; }
  // The send is done. One that failed is taken as done too: the read that follows reports a
  // connection that has gone.
  void take_sent();

  // Every byte of one receive, zero bytes included; what shows of it is its text, to the first
  // zero byte.
  void take_chunk(std::string_view bytes);
  // Bytes owed to the server beside the commands (telnet's replies to its negotiation), to be
  // sent as soon as they are there: take_replies_sent() once they have gone.
  const std::string& replies() const { return replies_; }
  void take_replies_sent() { replies_.clear(); }

  // True when something was passed on since the last write-out, so that the driver writes out
  // before it waits; right after one it may wait at once.
  bool needs_write_out() const { return !written_out_; }
  // Nothing more has arrived and the driver is about to wait: all that arrived is written out.
  void take_before_wait();

  // A wait for the server passed its time limit ("No answer within S s."), while sending or
  // while awaiting data.
  void take_time_out(std::string_view message);
  // The server closed the connection or the receive failed.
  void take_connection_lost(std::string_view message);
  // A stop signal came. While an answer is awaited it is cut short, what arrived kept; once it
  // has ended, the session ends with the signal.
  void take_stop(int signal);
  // The console could not be written: the session ends at once.
  void take_console_failure();

  SessionEnd end() const { return end_; }
  // True once an answer of the session was an error answer, whether or not it ended the run.
  bool had_error_answer() const { return had_error_answer_; }
  // The signal that stopped the session.
  int stop_signal() const { return stop_signal_; }

 private:
  void prompt();
  void await_line();
  void finish(SessionEnd end);
  void open_destination();
  void pass_on(std::string_view text);
  void close_file();
  void divert_to_console();
  void report_file(std::string_view failure);
  void report(std::string_view failure, bool own);
  void write_out();
  void end_answer(AnswerEnd end);
  void cut_short(SessionEnd end, std::string_view failure, bool own);
  std::string_view data_of(std::string_view bytes);
  std::string_view without_echo(std::string_view data);

  const SessionRules& rules_;
  SessionOutputs& out_;
  SessionWorkspace work_;
  Wants wants_ = Wants::line;
  SessionEnd end_ = SessionEnd::finished;
  int stop_signal_ = 0;
  LineKind kind_ = LineKind::send;  // of the command in hand
  std::string sent_;                // the command with its line end
  std::optional<Answer> answer_;    // the answer being relayed
  bool greeting_ = false;           // the answer is the greeting, to no command
  bool in_file_ = false;
  bool shown_ = true;  // the answer goes somewhere: a quiet greeting goes nowhere
  TelnetFilter telnet_;
  std::string data_;  // a chunk's data, out of its telnet
  std::string replies_;
  std::uint64_t received_ = 0;      // bytes received for the answer in hand
  std::string echo_;                // the command and line end, as the server echoes it
  std::size_t echo_matched_ = 0;    // how much of the echo has come back
  bool console_in_a_line_ = false;  // what the answer showed on the console ends inside a line
  bool written_out_ = true;         // nothing was passed on since the last write-out
  bool had_error_answer_ = false;
};
