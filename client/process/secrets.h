// The secrets sent at password prompts: read from a file or the environment, never from the
// command line, where every user of the system could see them. I/O at the edge.
#pragma once

#include <string>
#include <vector>

#include "client/process/command_line.h"

struct Secrets {
  std::vector<std::string> lines;  // one a prompt, in order
  std::string failure;             // why there are none; empty when they were read
  std::string warning;             // a file that others may read, said but not refused
};

// The secrets that --password-file or --password-env give; none without either.
Secrets read_secrets(const ClientOptions& options);
