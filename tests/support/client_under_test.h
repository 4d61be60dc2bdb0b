// The client under test, as the environment names it: CMDCON_CLIENT (the program; the one just
// built by default), CMDCON_LAUNCHER (an emulator such as wine to run it with), and for a
// Windows client CMDCON_INVOCATION_NAME and CMDCON_TEXT_MODE=crlf.
#pragma once

#include <string>
#include <vector>

#include "tests/support/child_process.h"

inline const std::string banner =
    "Use decimal, C hex (0x2a) or Asm hex (14h) for input\n"
    "Return data reported according to specified radix\n"
    "Type 'help' or 'quit' to exit\n";

// The command that starts the client with `args`.
std::vector<std::string> client_command(const std::vector<std::string>& args);

// The invocation name the client is given when started by client_command.
std::string client_invocation_name();

// True when the client runs under an emulator.
bool client_is_emulated();

// The client's output as it would be with plain line feeds. A Windows client writes its console
// and its files in text mode, each line feed as CR LF; a line feed without its CR is marked as
// wrong.
std::string from_text_mode(const std::string& text);

// `text` as the client writes it to its console: with CR LF for each line feed in text mode.
std::string to_text_mode(const std::string& text);

// Runs the client with `args` to its end, `input` on its standard input, in `directory`; its
// standard output and error come back with plain line feeds.
ProcessResult run_cmdcon(const std::vector<std::string>& args, const std::string& input = "",
                         const std::string& directory = "");

// The same, set up as `options` say.
ProcessResult run_cmdcon(const std::vector<std::string>& args, const ProcessOptions& options);

// The same, standard output as its bytes stand, on every system: for output in binary mode (JSON
// Lines), which a Windows client writes without a CR before each line feed.
ProcessResult run_cmdcon_bytes(const std::vector<std::string>& args,
                               const ProcessOptions& options = {});

// The one check that a run of the client happened as expected: exactly `out` on standard
// output, exactly `status`, within the time-out.
void expect_run(const ProcessResult& run, const std::string& out, int status);

// The same, where what follows `start` on standard output is described by the regular
// expression `rest`.
void expect_run_matching(const ProcessResult& run, const std::string& start,
                         const std::string& rest, int status);

// The reference server under test: CMDCON_SERVER, by default the one just built.
std::string server_path();
