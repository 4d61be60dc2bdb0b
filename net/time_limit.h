// A limit that the user set on a wait for the server.
#pragma once

#include <chrono>
#include <string>

struct TimeLimit {
  std::chrono::microseconds span;
  std::string seconds;  // the limit as the user wrote it, in seconds, for the messages that name it
};
