// The server's commands: parsing a command text and carrying it out, apart from any I/O.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "server/memory_dump.h"
#include "server/radix.h"
#include "server/target_memory.h"

// What one connection keeps between its commands.
struct Session {
  Radix radix = Radix::hex;
};

// What every connection shares, on every thread. A command sees and leaves the memory whole:
// it holds `memory_lock` while it reads or writes it.
struct ServerState {
  std::mutex memory_lock;
  TargetMemory memory;
  std::atomic<std::uint64_t> commands_served{0};
  std::atomic<std::size_t> clients{0};
  const std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

struct Answer {
  Answer() = default;
  Answer(std::string whole, bool stops = false) : text(std::move(whole)), terminate(stops) {}

  std::string text;        // lines ending in "\n" and then "Ok", or exactly "Syntax error"
  bool terminate = false;  // the server stops once this answer has been sent
  // The answer of md, produced a slice at a time; `text` is then empty.
  std::optional<MemoryDump> dump;
};

// The whole text of `answer`, its dump produced at once.
std::string whole_text(Answer answer);

// Carries out `command`; leading and trailing blanks (space, tab, CR, LF) are ignored.
Answer run_command(std::string_view command, Session& session, ServerState& state);

// The answer to a command that cannot be parsed.
Answer syntax_error();

// The answer to a command longer than the server takes.
Answer too_long();
