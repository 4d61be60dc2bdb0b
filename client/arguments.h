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

// Classifies the first two arguments after the invocation name: a port text (digits only, the
// empty text included) or a host text each, the second taking the place of the first in its
// class. Later ones are ignored. A port text whose value does not fit a signed 32-bit integer
// counts as no port.
Arguments classify_arguments(int argc, const char* const* argv);
