// Running the client under test as a user would, from a test.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

inline const std::string banner =
    "Use decimal, C hex (0x2a) or Asm hex (14h) for input\n"
    "Return data reported according to specified radix\n"
    "Type 'help' or 'quit' to exit\n";

// Runs the client with `args`, giving it `input` on standard input.
inline ProcessResult run_client(const std::vector<std::string>& args, const std::string& input = "",
                                const std::string& directory = "") {
  ProcessOptions options;
  options.input = input;
  options.directory = directory;
  ProcessResult result = run_process(client_command(args), options);
  result.out = from_text_mode(result.out);
  return result;
}
