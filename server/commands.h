// The server's commands: parsing a command text and carrying it out, apart from any I/O.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/radix.h"
#include "server/target_memory.h"

// What one connection keeps between its commands.
struct Session {
  Radix radix = Radix::hex;
};

// What every connection shares.
struct ServerState {
  TargetMemory memory;
  std::uint64_t commands_served = 0;
  std::size_t clients = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

struct Answer {
  std::string text;        // lines ending in "\n" and then "Ok", or exactly "Syntax error"
  bool terminate = false;  // the server stops once this answer has been sent
};

// Carries out `command`; leading and trailing blanks (space, tab, CR, LF) are ignored.
Answer run_command(std::string_view command, Session& session, ServerState& state);

// The answer to a command that cannot be parsed.
Answer syntax_error();

// The answer to a command longer than the server takes.
Answer too_long();
