// The rules of the command line.
#include "client/arguments.h"

#include <cstdint>

#include "net/byte_class.h"

namespace {

// Needs text of digits only, since no character is checked here; an empty text gives 0.
std::optional<int> port_number(std::string_view port_text) {
  std::int64_t value = 0;
  for (const char c : port_text) {
    value = value * 10 + (c - '0');
    // Tested after each digit, so the value is at most INT32_MAX before the next multiplication
    // and the 64-bit sum cannot overflow, however long the text: 2147483648 is refused at its
    // tenth digit.
    if (value > INT32_MAX) {
      return std::nullopt;
    }
  }
  return static_cast<int>(value);
}

}  // namespace

Arguments classify_arguments(int argc, const char* const* argv) {
  if (argc < 2) {
    return {ArgumentsOutcome::usage, std::nullopt, 0};
  }
  std::optional<std::string_view> host;
  std::optional<std::string_view> port_text;
  for (int i = 1; i <= 2 && i < argc; ++i) {
    const std::string_view argument = argv[i];
    (all_decimal_digits(argument) ? port_text : host) = argument;
  }
  // Two host texts leave port_text unset, which ends as no_port just as a number too large does.
  const std::optional<int> port = port_text ? port_number(*port_text) : std::nullopt;
  if (!port) {
    return {ArgumentsOutcome::no_port, host, 0};
  }
  return {ArgumentsOutcome::run, host, *port};
}
