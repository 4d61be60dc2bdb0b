// Reading the targets of --hosts.
#include "client/process/hosts_file.h"

#include <optional>

#include "client/process/command_line.h"
#include "net/byte_class.h"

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

// A bad line as the refusal quotes it: a file of one long line must not fill the terminal.
std::string quoted(std::string_view line) {
  constexpr std::size_t most_shown = 80;
  if (line.size() <= most_shown) {
    return "'" + std::string(line) + "'";
  }
  std::size_t cut = most_shown;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) {
    --cut;  // not inside a UTF-8 character
  }
  return "'" + std::string(line.substr(0, cut)) + "...'";
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

}  // namespace

HostsFile read_hosts_file(std::string_view text, bool resolve) {
  HostsFile file;
  std::size_t number = 0;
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
    file.targets.push_back(std::move(*target));
  }
  return file;
}
