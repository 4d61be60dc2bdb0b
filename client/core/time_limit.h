// A limit that the user set on a wait for the server. The socket layer gets the span alone; the
// limit as the user wrote it is for the client's messages.
#pragma once

#include <chrono>
#include <optional>
#include <string>

struct TimeLimit {
  std::chrono::microseconds span;
  std::string seconds;  // the limit as the user wrote it, in seconds, for the messages that name it
};

// How long a wait may last under `limit`, in the socket layer's terms: none, as long as it takes.
inline std::optional<std::chrono::microseconds> span_of(const std::optional<TimeLimit>& limit) {
  return limit ? std::optional<std::chrono::microseconds>(limit->span) : std::nullopt;
}
