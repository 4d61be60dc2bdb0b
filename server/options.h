// The server's command line: [--bind ADDRESS] [--max-clients N] PORT.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct ServerOptions {
  std::string bind_text = "127.0.0.1";
  std::uint32_t bind_address = 0;  // network byte order
  std::uint16_t port = 0;          // 0: a free port
  std::size_t max_clients = 64;
  std::size_t threads = 0;  // event loops; 0: one for each CPU the process may use
  // A connection that has sent nothing for this long, owing no answer, is closed; so is one that
  // has taken nothing of what it is owed for as long.
  std::chrono::microseconds idle_timeout = std::chrono::seconds(300);
};

struct ParsedOptions {
  bool ok;
  ServerOptions options;
  std::string error;     // why the command line was refused
  bool help = false;     // --help: show the usage and end
  bool version = false;  // --version: show the version and end
};

ParsedOptions parse_server_options(int argc, const char* const* argv);

inline const char* const server_usage =
    "usage: cmdcon-server [--bind ADDRESS] [--max-clients N] [--idle-timeout S] [--threads N] PORT";

// The --help text.
inline const char* const server_help =
    "usage: cmdcon-server [--bind ADDRESS] [--max-clients N] [--idle-timeout S]\n"
    "                     [--threads N] PORT\n"
    "A reference command server for cmdcon: a simulated 64 KiB memory, integer\n"
    "expressions, and each connection's own radix. PORT 0 picks a free port.\n"
    "\n"
    "  --bind ADDRESS      listen on this IPv4 address (default 127.0.0.1)\n"
    "  --max-clients N     serve at most N connections at once (default 64)\n"
    "  --idle-timeout S    close a connection silent for S seconds, or one that takes\n"
    "                      nothing it is owed for as long (default 300)\n"
    "  --threads N         serve on N threads (default: one for each CPU it may use)\n"
    "  -h, --help          show this help and end\n"
    "  -V, --version       show the version and end\n"
    "\n"
    "A line feed ends a command; without line feeds, what arrives together is one.\n"
    "The command help lists the commands. The server stops on terminate, SIGINT or\n"
    "SIGTERM.\n";
