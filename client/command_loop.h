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

// The objects the loop works on, which the entry creates and owns for the whole run.
struct LoopWorkspace {
  RedirectFile& redirect_file;  // opened for each redirected answer, closed after it
  std::string& chunk;           // the latest chunk received, every byte of it
  std::string& line;            // the line read, cut down to its command
  std::string& target;          // where the command's answer goes: "stdout" or a file name
};

enum class LoopEnd {
  finished,         // "quit", the answer to "terminate", or the end of input
  connection_lost,  // a read failed; the connection is not read again
};

class CommandLoop {
 public:
  CommandLoop(LoopWorkspace workspace, Connection& server, LineReader& input, Console& console);

  // Runs until the loop ends. Catches every SocketException of its own sends and reads.
  LoopEnd run();

 private:
  std::optional<LineKind> do_read_line();
  void do_send();
  bool do_relay_answer();

  // The answer's way out: the redirect file for as long as it takes the answer, else the
  // console. A file that fails is reported and the answer goes on to the console, so nothing
  // of it is lost.
  Destination do_open_destination();
  void do_pass_on(std::string_view text);
  void do_close_file();
  void do_divert_to_console();
  void do_report_file(std::string_view failure);

  LoopWorkspace work_;
  Connection& server_;
  LineReader& input_;
  Console& console_;
  bool in_file_ = false;
};
