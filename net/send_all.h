// Sending a whole buffer over a non-blocking socket.
#pragma once

#include <cstddef>

#include "net/platform.h"

namespace net {

enum class Sent { all, failed, timed_out };

// Sends all `size` bytes of `data`, calling the platform send again for whatever a call did not
// take, retrying calls cut short by a signal, and waiting for room in between, each time at most
// `limit`. On failure or a wait that passed its limit, the bytes after that point are not sent.
Sent send_all(SOCKET handle, const char* data, std::size_t size, Limit limit);

// Sends what the socket takes of `size` bytes now, with no wait: the count taken (0 when it has
// no room), or -1 on failure.
long send_now(SOCKET handle, const char* data, std::size_t size);

}  // namespace net
