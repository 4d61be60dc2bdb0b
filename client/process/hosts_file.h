// The targets of --hosts: one a line, "HOST PORT" or "HOST:PORT" ("[v6]:PORT" with --resolve),
// blank lines and lines that begin with "#" skipped. No I/O here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct HostsTarget {
  std::string host;  // without the brackets of an IPv6 address
  int port = 0;
  std::string shown;  // HOST:PORT as the output names the target, [v6]:PORT for IPv6
};

struct HostsFile {
  std::vector<HostsTarget> targets;
  std::string refusal;  // "line N: why", empty when every line was read
};

HostsFile read_hosts_file(std::string_view text, bool resolve);
