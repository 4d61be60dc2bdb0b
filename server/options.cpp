// Reading the server's command line.
#include "server/options.h"

#include <arpa/inet.h>

#include <optional>
#include <string>
#include <string_view>

#include "net/byte_class.h"
#include "net/decimal_seconds.h"
#include "server/number.h"

namespace {

constexpr std::uint64_t most_clients = 1'000'000;
constexpr std::uint64_t most_threads = 256;

ParsedOptions refuse(std::string why) {
  return {false, {}, std::move(why)};
}

bool decimal(std::string_view text) {
  return !text.empty() && all_decimal_digits(text);
}

// A count from 1 to `most` written in decimal, or nothing.
std::optional<std::size_t> count_up_to(std::string_view text, std::uint64_t most) {
  // The digits are checked first because parse_number also reads hex, octal and binary: "0x10" and
  // "10h" are refused here, while "010" gives 10.
  const auto n = decimal(text) ? parse_number(text) : std::nullopt;
  if (!n || *n == 0 || *n > most) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(*n);
}

ParsedOptions refuse_count(std::string_view option, std::uint64_t most) {
  return refuse(std::string(option) + " must be a number from 1 to " + std::to_string(most));
}

}  // namespace

ParsedOptions parse_server_options(int argc, const char* const* argv) {
  ServerOptions options;
  bool have_port = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The first of these ends the parse, so nothing after it is looked at and no port is needed.
    // An error in an earlier argument is still reported instead.
    if (arg == "--help" || arg == "-h" || arg == "--version" || arg == "-V") {
      ParsedOptions answered{true, options, {}};
      (arg[1] == 'h' || arg == "--help" ? answered.help : answered.version) = true;
      return answered;
    }
    const bool takes_value =
        arg == "--bind" || arg == "--max-clients" || arg == "--idle-timeout" || arg == "--threads";
    // Checked ahead of the branches below, so that their argv[++i] stays inside argc. The value is
    // taken whatever it looks like: "--bind --help" makes "--help" the address, which is refused
    // after the loop.
    if (takes_value && i + 1 == argc) {
      return refuse(std::string(arg) + " needs a value");
    }
    if (arg == "--bind") {
      // Only stored here and checked after the loop, so the last of several --bind counts, and a
      // missing port is reported before a bad address.
      options.bind_text = argv[++i];
    } else if (arg == "--max-clients" || arg == "--threads") {
      const std::uint64_t most = arg == "--threads" ? most_threads : most_clients;
      const auto n = count_up_to(argv[++i], most);
      if (!n) {
        return refuse_count(arg, most);
      }
      (arg == "--threads" ? options.threads : options.max_clients) = *n;
    } else if (arg == "--idle-timeout") {
      const auto seconds = decimal_seconds(argv[++i]);
      if (!seconds) {
        return refuse("--idle-timeout must be a number of seconds greater than 0");
      }
      options.idle_timeout = *seconds;
    } else if (!have_port && decimal(arg)) {
      // The text is all digits by now, so parse_number fails only when the value does not fit 64
      // bits.
      const auto port = parse_number(arg);
      if (!port || *port > 65535) {
        return refuse("the port must be a number from 0 to 65535");
      }
      options.port = static_cast<std::uint16_t>(*port);
      have_port = true;
    } else {
      // A second port ends up here too: with have_port set, "81 82" is refused at "82".
      return refuse("unexpected argument '" + std::string(arg) + "'");
    }
  }
  if (!have_port) {
    return refuse("no port given");
  }
  // The system's own reader of dotted quads, which takes exactly four decimal parts and
  // nothing after them.
  in_addr address{};
  if (inet_pton(AF_INET, options.bind_text.c_str(), &address) != 1) {
    return refuse("not an IPv4 address: '" + options.bind_text + "'");
  }
  // inet_pton has written the address in network byte order, so it must not go through htonl
  // again.
  options.bind_address = address.s_addr;
  return {true, options, {}};
}
