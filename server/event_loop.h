// The server's event loops: one a thread, each serving its own connections, which the first loop
// accepts and deals out in turn.
#pragma once

#include <chrono>
#include <cstddef>

struct LoopLimits {
  std::size_t threads;                     // how many event loops, each on a thread of its own
  std::size_t max_clients;                 // connections beyond it are closed at once
  std::chrono::microseconds idle_timeout;  // a connection silent this long, owing nothing, ends
  std::chrono::milliseconds settle;        // how long a command framed by arrival may pause
};

// Serves connections on the listening socket `listener` (non-blocking) until a client sends
// "terminate" or `stop_fd` becomes readable (a signal arrived). Then every loop sends what it
// owes, for at most a few seconds, and closes its connections gently; it returns when all the
// loops have ended.
void serve(int listener, int stop_fd, const LoopLimits& limits);
