// The server's command line: [--bind ADDRESS] [--max-clients N] PORT.
#pragma once

#include <cstdint>
#include <string>

struct ServerOptions {
  std::string bind_text = "127.0.0.1";
  std::uint32_t bind_address = 0;  // network byte order
  std::uint16_t port = 0;          // 0: a free port
  std::size_t max_clients = 64;
};

struct ParsedOptions {
  bool ok;
  ServerOptions options;
  std::string error;  // why the command line was refused
};

ParsedOptions parse_server_options(int argc, const char* const* argv);

inline const char* const server_usage =
    "usage: cmdcon-server [--bind ADDRESS] [--max-clients N] PORT";
