// Reading the server's command line, by one table of its options, from which its help comes too.
#include "server/options.h"

#include <arpa/inet.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "net/byte_class.h"
#include "net/decimal_seconds.h"
#include "net/wrapped_words.h"
#include "server/number.h"

namespace {

// Both limits are template arguments of count_of, so the number checked and the number named in
// the refusal are the same one.
constexpr std::uint64_t most_clients = 1'000'000;
constexpr std::uint64_t most_threads = 256;

bool decimal(std::string_view text) {
  return !text.empty() && all_decimal_digits(text);
}

// A count from 1 to `most` written in decimal, or nothing.
std::optional<std::size_t> count_up_to(std::string_view text, std::uint64_t most) {
  // The digits are tested first because parse_number alone would also take 0x10 or 10h. A count
  // too large for 64 bits comes back empty and is refused like one above `most`.
  const auto n = decimal(text) ? parse_number(text) : std::nullopt;
  if (!n || *n == 0 || *n > most) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(*n);
}

// Stores a value; the refusal of a bad one, which names the option as `given`, or empty.
using Apply = std::string (*)(ParsedOptions& parsed, std::string_view value,
                              std::string_view given);

std::string count_refusal(std::string_view option, std::uint64_t most) {
  return std::string(option) + " must be a number from 1 to " + std::to_string(most);
}

// The field and its limit are template arguments, so each instantiation is a plain function that
// fits Apply and can stand in a constexpr table. A refused value leaves the field as it was. Since
// 0 is refused, a thread count of 0 can still tell main to use the number of usable CPUs.
template <std::size_t ServerOptions::*field, std::uint64_t most>
std::string count_of(ParsedOptions& parsed, std::string_view value, std::string_view given) {
  const auto n = count_up_to(value, most);
  if (n) {
    parsed.options.*field = *n;
  }
  return n ? std::string() : count_refusal(given, most);
}

// Only stores the text. parse_server_options checks it after the last argument, so when --bind is
// repeated only the last address has to be valid.
std::string bind_of(ParsedOptions& parsed, std::string_view value, std::string_view) {
  parsed.options.bind_text = value;
  return {};
}

std::string idle_timeout_of(ParsedOptions& parsed, std::string_view value, std::string_view) {
  const auto seconds = decimal_seconds(value);
  if (!seconds) {
    return "--idle-timeout must be a number of seconds greater than 0";
  }
  parsed.options.idle_timeout = *seconds;
  return {};
}

template <bool ParsedOptions::*field>
std::string flag(ParsedOptions& parsed, std::string_view, std::string_view) {
  parsed.*field = true;
  return {};
}

struct ServerOption {
  char letter;  // '\0' for none
  std::string_view name;
  // Also the placeholder shown in the usage and the help, and what makes the parser consume the
  // next argument.
  std::string_view value;  // empty: it takes none
  std::string_view help;
  Apply apply;
};

// The parser, the usage line and the help rows all walk this table, so a new row reaches all
// three, in this order.
constexpr ServerOption server_options[] = {
    {'\0', "bind", "ADDRESS", "listen on this IPv4 address (default 127.0.0.1)", bind_of},
    {'\0', "max-clients", "N", "serve at most N connections at once (default 64)",
     count_of<&ServerOptions::max_clients, most_clients>},
    {'\0', "idle-timeout", "S",
     "close a connection silent for S seconds, or one that takes nothing it is owed for as "
     "long (default 300)",
     idle_timeout_of},
    {'\0', "threads", "N", "serve on N threads (default: one for each CPU it may use)",
     count_of<&ServerOptions::threads, most_threads>},
    {'h', "help", "", "show this help and end", flag<&ParsedOptions::help>},
    {'V', "version", "", "show the version and end", flag<&ParsedOptions::version>},
};

const ServerOption* option_of(std::string_view argument) {
  for (const ServerOption& option : server_options) {
    const bool lettered = option.letter != '\0' && argument.size() == 2 && argument[0] == '-' &&
                          argument[1] == option.letter;
    // Names match whole: "--threads=4" finds no option. The prefix is compared first because
    // substr(2) throws on an argument shorter than two characters.
    if (lettered || (argument.substr(0, 2) == "--" && argument.substr(2) == option.name)) {
      return &option;
    }
  }
  return nullptr;
}

ParsedOptions refuse(std::string why) {
  return {false, {}, std::move(why)};
}

// `words` in lines of at most 80 bytes, each after the first behind `indent` blanks, where the
// first begins too.
std::string wrapped(std::string_view words, std::size_t indent) {
  std::string text;
  for (const std::string& line : wrapped_words(words, 80 - indent)) {
    text.append(text.empty() ? "" : "\n" + std::string(indent, ' ')).append(line);
  }
  return text;
}

std::string usage_options() {
  std::string text;
  for (const ServerOption& option : server_options) {
    // Options without a value, such as --help, are left out of the usage line and appear only in
    // the help rows.
    if (!option.value.empty()) {
      text.append(text.empty() ? "" : " ").append("[--").append(option.name).append(" ");
      text.append(option.value).append("]");
    }
  }
  return text + " PORT";
}

constexpr std::string_view usage_start = "usage: cmdcon-server";

std::string option_rows() {
  constexpr std::size_t help_column = 22;
  std::string rows;
  for (const ServerOption& option : server_options) {
    std::string row = option.letter != '\0' ? std::string("  -") + option.letter + ", " : "  ";
    row.append("--").append(option.name);
    if (!option.value.empty()) {
      row.append(" ").append(option.value);
    }
    // Pads the row to the help column, but would cut a longer one. The longest now, "
    // --idle-timeout S", has 18 characters of the 22.
    row.resize(help_column, ' ');
    rows.append(row).append(wrapped(option.help, help_column)).append("\n");
  }
  return rows;
}

}  // namespace

ParsedOptions parse_server_options(int argc, const char* const* argv) {
  ParsedOptions parsed{true, {}, {}};
  bool have_port = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (const ServerOption* option = option_of(arg)) {
      if (!option->value.empty() && i + 1 == argc) {
        return refuse(std::string(arg) + " needs a value");
      }
      // The value is taken whatever it looks like, so "--bind --help" makes "--help" the address.
      // `arg` still names the option after `i` has moved on to the value.
      std::string refusal = option->apply(parsed, option->value.empty() ? "" : argv[++i], arg);
      if (!refusal.empty()) {
        return refuse(std::move(refusal));
      }
      // Ends the parse at once, so --help needs no port and nothing after it is looked at; a bad
      // argument before it is still refused.
      if (parsed.help || parsed.version) {
        return parsed;
      }
    } else if (!have_port && decimal(arg)) {
      const auto port = parse_number(arg);
      if (!port || *port > 65535) {
        return refuse("the port must be a number from 0 to 65535");
      }
      parsed.options.port = static_cast<std::uint16_t>(*port);
      have_port = true;
    } else {
      return refuse("unexpected argument '" + std::string(arg) + "'");
    }
  }
  // A flag and not a test for port 0, which is a valid request for a free port.
  if (!have_port) {
    return refuse("no port given");
  }
  // The system's own reader of dotted quads, which takes exactly four decimal parts and
  // nothing after them.
  in_addr address{};
  if (inet_pton(AF_INET, parsed.options.bind_text.c_str(), &address) != 1) {
    return refuse("not an IPv4 address: '" + parsed.options.bind_text + "'");
  }
  // Already in network byte order, as listen_at stores it unconverted; the port stays in host
  // order until htons there.
  parsed.options.bind_address = address.s_addr;
  return parsed;
}

const std::string& server_usage() {
  static const std::string usage = std::string(usage_start) + " " + usage_options();
  return usage;
}

const std::string& server_help() {
  // Built on the first call and kept until the program ends, so the reference stays valid. The
  // indent is 21, the 20 characters of usage_start and a blank, which lines up the wrapped options
  // under the first.
  static const std::string help =
      std::string(usage_start) + " " + wrapped(usage_options(), usage_start.size() + 1) + "\n" +
      "A reference command server for cmdcon: a simulated 64 KiB memory, integer\n"
      "expressions, and each connection's own radix. PORT 0 picks a free port.\n"
      "\n" +
      option_rows() +
      "\n"
      "A line feed ends a command; without line feeds, what arrives together is one.\n"
      "The command help lists the commands. The server stops on terminate, SIGINT or\n"
      "SIGTERM.\n";
  return help;
}
