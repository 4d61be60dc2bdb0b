// What one line typed at the prompt asks for. No I/O here.
#pragma once

#include <string>
#include <string_view>

// A line cut at its first ">": the command in front of it and the redirect target behind.
struct SplitLine {
  std::string_view command;  // the whole line when there is no ">"; else the text in front
                             // of it, less the spaces at its end
  bool redirected;           // a ">" was found
  std::string_view target;   // behind the ">" and the spaces after it, to the end of the line
};

// Splits `line` at its first ">". Only spaces are stepped over; tabs are ordinary text. The
// views point into `line`.
SplitLine split_redirect(std::string_view line);

// What the client does with a command, judged here alone.
enum class LineKind {
  quit,       // ends the run; nothing is sent
  empty,      // nothing to send; prompt again
  send,       // a command for the server
  terminate,  // sent like any other; the run ends after its answer
};

LineKind classify_command(std::string_view command);

// True when `target` stands for the console rather than a file.
bool is_console_target(std::string_view target);

// The key that empties the line a device console holds (^U), where a line it was given in part
// has been changed since.
constexpr char line_kill = '\x15';

// Appends to `out` what goes to a device that holds `held` of `line` already, typed there before
// a key passed to it: the rest of the line; or, where the line no longer starts so, the key that
// empties the device's line and then the whole line.
void append_for_device(std::string_view line, std::string_view held, std::string& out);
