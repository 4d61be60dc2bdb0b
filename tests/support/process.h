// Running a program as a child on pipes, with a time-out on every wait.
#pragma once

#include <chrono>
#include <string>
#include <vector>

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal that ended it
  bool timed_out = false;
  long peak_rss_kib = 0;  // the child's peak resident memory, as last seen while it ran
};

struct ProcessOptions {
  std::string input;  // written to standard input, which is then closed
  std::chrono::milliseconds timeout{60000};
  std::string directory;         // empty: the current one
  std::size_t stdout_limit = 0;  // when not 0, stop reading standard output after this much
};

// Runs `argv` and collects its output. A child still running at the time-out is killed.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options);

// The command that starts the client under test with `args`: its path comes from the
// environment variable CMDCON_CLIENT, after the words of CMDCON_LAUNCHER (an emulator such as
// wine) when that is set.
std::vector<std::string> client_command(const std::vector<std::string>& args);

// The invocation name that the client is given when started by client_command.
std::string client_invocation_name();

// The client's output as it would be with plain line feeds. A client built for Windows writes
// its console and its redirect files in text mode, each line feed as CR LF (CMDCON_TEXT_MODE
// is "crlf" then); every line feed must have its CR, or the text is marked as wrong.
std::string from_text_mode(const std::string& text);

// True when the client under test runs under an emulator (CMDCON_LAUNCHER is set).
bool client_is_emulated();

// The path of the reference server under test, from CMDCON_SERVER.
std::string server_path();
