// The program's own failure lines, said alike wherever they come from.
#pragma once

#include <cstring>
#include <string>

// Standard output cannot be written: `error` is the system's error number.
inline std::string console_failure(int error) {
  return "cannot write to standard output: " + std::string(std::strerror(error));
}
