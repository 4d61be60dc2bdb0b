// Reading the targets of --hosts.
#include "client/process/hosts_file.h"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "client/drive/connector.h"
#include "client/process/command_line.h"
#include "client/process/shown_text.h"
#include "net/address.h"
#include "net/byte_class.h"
#include "net/platform.h"

namespace {

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && blank(text.front())) {
    text.remove_prefix(1);
  }
  while (!text.empty() && blank(text.back())) {
    text.remove_suffix(1);
  }
  return text;
}

// The host and port texts of a line: two fields, or one cut at its last ':'.
bool split(std::string_view line, std::string_view& host, std::string_view& port) {
  const auto gap = line.find_first_of(" \t");
  if (gap != std::string_view::npos) {
    host = line.substr(0, gap);
    port = trimmed(line.substr(gap));
    return port.find_first_of(" \t") == std::string_view::npos;
  }
  const auto colon = line.rfind(':');
  if (colon == std::string_view::npos) {
    return false;
  }
  host = line.substr(0, colon);
  port = line.substr(colon + 1);
  // An IPv6 address has colons of its own: it comes in brackets.
  return host.find(':') == std::string_view::npos || (host.front() == '[' && host.back() == ']');
}

// The target of one line, or why it is none.
std::optional<HostsTarget> target_of(std::string_view line, bool resolve, std::string& why) {
  std::string_view host, port_text;
  if (!split(line, host, port_text) || host.empty()) {
    why = "not HOST PORT or HOST:PORT";
    return std::nullopt;
  }
  // A zero byte would cut the text short where the system reads it.
  for (const char c : host) {
    if (is_control(c)) {
      why = "a host text holds a control character";
      return std::nullopt;
    }
  }
  const std::optional<int> port =
      !port_text.empty() && all_decimal_digits(port_text) ? port_number(port_text) : std::nullopt;
  if (!port) {
    why = "not a port number";
    return std::nullopt;
  }
  const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
  const bool ipv6 = bracketed || host.find(':') != std::string_view::npos;
  if (ipv6 && !resolve) {
    why = "an IPv6 address needs --resolve";
    return std::nullopt;
  }
  HostsTarget target;
  target.host = std::string(bracketed ? host.substr(1, host.size() - 2) : host);
  target.port = *port;
  target.shown = (ipv6 ? "[" + target.host + "]" : target.host) + ":" + std::string(port_text);
  return target;
}

std::string lower_case(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return lower;
}

// The host as the connection will read it: an address as its own text, however it was written,
// and a name in lower case.
std::string host_key(const std::string& host, bool resolve) {
  if (!resolve) {
    const std::optional<net::Address> address = address_of(Target{host, std::nullopt, host});
    return address ? net::address_text(*address) : lower_case(host);
  }
  const net::HostText text = net::read_host_text(host);
  switch (text.kind) {
    case net::HostText::Kind::ipv4:
      return net::address_text(text.address);
    case net::HostText::Kind::ipv6:
      if (const std::optional<net::Address> address = net::read_ipv6(std::string(text.literal))) {
        return net::address_text(*address);
      }
      break;
    case net::HostText::Kind::bad_ipv4:
    case net::HostText::Kind::name:
      break;
  }
  return lower_case(host);
}

// True when `key`, before its first ".", is a device's name on Windows (CON, NUL, COM1...),
// which a file of that name, whatever follows the dot, would open in place of a file.
bool device_name(std::string_view key) {
  const std::string base = lower_case(key.substr(0, key.find('.')));
  static constexpr std::string_view devices[] = {"con", "prn", "aux", "nul"};
  const bool numbered = base.size() == 4 &&
                        (base.compare(0, 3, "com") == 0 || base.compare(0, 3, "lpt") == 0) &&
                        base[3] >= '0' && base[3] <= '9';
  return numbered || std::find(std::begin(devices), std::end(devices), base) != std::end(devices);
}

// `key` as a file name: letters, digits, "-" and "_" as they are, a "." too unless it begins the
// name or follows another, and every other byte as %HH, so that no name is a folder's, a
// parent's ("..") or one that Windows refuses (":", "\\", "*" and the rest); a device's name
// has its first letter so too.
std::string file_name_of(std::string_view key) {
  const bool device = device_name(key);
  std::string name;
  for (const char c : key) {
    const bool plain = (is_ascii_letter(c) && !(device && name.empty())) || is_decimal_digit(c) ||
                       c == '-' || c == '_' || (c == '.' && !name.empty() && name.back() != '.');
    if (plain) {
      name.push_back(c);
    } else {
      append_hex(name, "%", c);
    }
  }
  return name;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

HostsFile read_hosts_file(std::string_view text, bool resolve, bool duplicates) {
  HostsFile file;
  std::size_t number = 0;
  // Each target's line, and how many times it has been given, by its key.
  std::map<std::pair<std::string, int>, std::pair<std::size_t, int>> seen;
  // Editors on Windows begin a UTF-8 file with one; it is no part of the first host.
  if (text.substr(0, byte_order_mark.size()) == byte_order_mark) {
    text.remove_prefix(byte_order_mark.size());
  }
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    const std::string_view line = trimmed(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    std::string why;
    std::optional<HostsTarget> target = target_of(line, resolve, why);
    if (!target) {
      file.refusal = "line " + std::to_string(number) + ": " + why + ": " + quoted(line);
      file.targets.clear();
      return file;
    }
    // The socket keeps the port's low 16 bits: 65536 + 23 is port 23.
    const int port = target->port & 0xffff;
    const std::string key = host_key(target->host, resolve);
    auto [entry, first] = seen.try_emplace({key, port}, number, 0);
    auto& [first_line, copies] = entry->second;
    if (!first && !duplicates) {
      file.refusal = "line " + std::to_string(number) + ": the same target as line " +
                     std::to_string(first_line) +
                     " (--allow-duplicates runs both): " + quoted(line);
      file.targets.clear();
      return file;
    }
    ++copies;
    target->line = number;
    target->file_name = file_name_of(key) + "_" + std::to_string(port) +
                        (copies > 1 ? "_" + std::to_string(copies) : "");
    file.targets.push_back(std::move(*target));
  }
  return file;
}
