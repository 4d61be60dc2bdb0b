// The interactive loop: prompt, read a line, send the command, relay the answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "client/answer.h"
#include "client/connection.h"
#include "client/console.h"
#include "client/input_line.h"
#include "client/line_reader.h"
#include "client/redirect_file.h"
#include "client/session_log.h"
#include "client/stop_signals.h"

// The objects the loop works on, which the entry creates and owns for the whole run.
struct LoopWorkspace {
  RedirectFile& redirect_file;  // opened for each redirected answer, closed after it
  std::string& chunk;           // the latest chunk received, every byte of it
  std::string& line;            // the line read, cut down to its command
  std::string& target;          // where the command's answer goes: "stdout" or a file name
};

// What the loop talks to.
struct LoopPeers {
  Connection& server;
  LineReader& input;
  Console& console;
  Console& failures;  // where the lines that report failures go: the console itself, or apart
  StopSignals& stop_signals;
  SessionLog& log;
};

struct LoopSettings {
  AnswerRules answers;
  bool exit_on_error = false;  // the first error answer ends the loop
  std::string line_end;        // appended to every command, in the same send
};

enum class LoopEnd {
  finished,         // "quit", the answer to "terminate", or the end of input
  connection_lost,  // a read failed; the connection is not read again
  console_failed,   // the console could not be written; nothing more was read or sent
  stopped,          // a stop signal came while an answer was awaited (stop_signal() says which)
  timed_out,        // the server took longer than the time-out; nothing more was sent
  error_answer,     // an error answer, with exit_on_error
};

class CommandLoop {
 public:
  // `settings` must outlive the loop.
  CommandLoop(LoopWorkspace workspace, LoopPeers peers, const LoopSettings& settings);

  // Runs until the loop ends. Catches every SocketException of its own sends and reads. When
  // it returns, everything received has been written out and the redirect file is closed.
  LoopEnd run();

  // The signal that stopped the loop.
  int stop_signal() const { return stop_signal_; }

 private:
  std::optional<LineKind> do_read_line();
  bool do_send();
  void do_prompt();
  LoopEnd do_relay_answer();
  std::optional<LoopEnd> do_receive();
  LoopEnd do_cut_short(LoopEnd end);

  // The answer's way out: the redirect file for as long as it takes the answer, else the
  // console. A file that fails is reported and the answer goes on to the console, so nothing
  // of it is lost.
  Destination do_open_destination();
  void do_pass_on(std::string_view text);
  void do_close_file();
  void do_divert_to_console();
  void do_report_file(std::string_view failure);
  // Reports a failure; one of the client's own begins a line of its own on the console, where
  // the answer so far left it inside a line.
  void do_report(std::string_view failure, bool own = true);

  // Everything received so far reaches the system, before the loop waits for anything.
  void do_write_out();

  LoopWorkspace work_;
  LoopPeers peers_;
  const LoopSettings& settings_;
  std::optional<Answer> answer_;  // the answer being relayed
  bool in_file_ = false;
  bool console_in_a_line_ = false;  // what the answer showed on the console ends inside a line
  bool written_out_ = true;         // nothing was passed on since the last write-out
  std::string failure_;             // why the answer was cut short
  bool failure_own_ = true;         // the failure line is the client's own, not the socket's
  std::string sent_;                // the command with its line end, when it has one
  int stop_signal_ = 0;
};
