// The server's one thread: a poll() loop over the listening socket and every connection.
#pragma once

#include <chrono>
#include <cstddef>

struct LoopLimits {
  std::size_t max_clients;                 // connections beyond it are closed at once
  std::chrono::microseconds idle_timeout;  // a connection silent this long, owing nothing, ends
  std::chrono::milliseconds settle;        // how long a command framed by arrival may pause
};

// Serves connections on the listening socket `listener` (non-blocking) until a client sends
// "terminate" or `stop_fd` becomes readable (a signal arrived). Then it sends what it owes, for
// at most a few seconds, and closes every connection gently before it returns.
void serve(int listener, int stop_fd, const LoopLimits& limits);
