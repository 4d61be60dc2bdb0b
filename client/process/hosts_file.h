// The targets of --hosts: one a line, "HOST PORT" or "HOST:PORT" ("[v6]:PORT" with --resolve),
// blank lines and lines that begin with "#" skipped. A target is known by its address and port
// however they are written, and named so in --output-dir. No I/O here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct HostsTarget {
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
  std::string shown;  // HOST:PORT as the output names the target, [v6]:PORT for IPv6
  // The name of its file in --output-dir: its address (or name) and port, with nothing that a
  // file system could read as a folder, a parent or a device ("127.0.0.1_4000", "::1" as
  // "%3A%3A1_4000"), and "_2", "_3" for the later copies of a target given again.
  std::string file_name;
  std::size_t line = 0;  // of the file
};

struct HostsFile {
  std::vector<HostsTarget> targets;
  std::string refusal;  // "line N: why", empty when every line was read
};

// A target given twice is refused, naming both lines, unless `duplicates` allows it.
HostsFile read_hosts_file(std::string_view text, bool resolve, bool duplicates = false);
