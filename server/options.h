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

// The usage line, and the --help text, both from the table of options.
const std::string& server_usage();
const std::string& server_help();
