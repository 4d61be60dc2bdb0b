// Sorting the command line into host text and port text. No I/O here.
#pragma once

#include <optional>
#include <string_view>

enum class ArgumentsOutcome {
  usage,    // no argument at all
  no_port,  // no port text among the first two arguments, or one too large
  run,
};

struct Arguments {
  ArgumentsOutcome outcome;
  std::optional<std::string_view> host;  // absent: "localhost"
  int port;                              // the port text's value when the outcome is run
};

// True when every character of `text` is a decimal digit; the empty text is a port text.
bool is_port_text(std::string_view text);

// The decimal value of a port text, the empty text giving 0; nothing when it does not fit
// a signed 32-bit integer.
std::optional<int> port_number(std::string_view port_text);

// Classifies the first two arguments after the invocation name: a port text or a host
// text each, the second taking the place of the first in its class. Later ones are ignored.
Arguments classify_arguments(int argc, const char* const* argv);
