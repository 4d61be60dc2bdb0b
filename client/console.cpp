// The console on standard output.
#include "client/console.h"

#include <iostream>

// Straight into the stream's buffer: this is the relay's hot path, and a stream sentry per
// chunk costs as much as the rest of the chunk's work.
void StandardOutput::put(std::string_view text) {
  std::cout.rdbuf()->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}
