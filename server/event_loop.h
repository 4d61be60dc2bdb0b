// The server's one thread: a poll() loop over the listening socket and every connection.
#pragma once

#include <cstddef>

// Serves connections on the listening socket `listener` (non-blocking) until a client sends
// "terminate" or `stop_fd` becomes readable (a signal arrived). Connections beyond
// `max_clients` are closed at once. Closes every connection before it returns.
void serve(int listener, int stop_fd, std::size_t max_clients);
