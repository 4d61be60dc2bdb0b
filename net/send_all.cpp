// Whole-buffer sends over a non-blocking socket.
#include "net/send_all.h"

#include <climits>

namespace net {

Sent send_all(SOCKET handle, const char* data, std::size_t size, Limit limit) {
  // An empty text is still one send of 0 bytes, which succeeds or fails like any other.
  do {
    const int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    const auto sent = ::send(handle, data, piece, send_flags());
    if (sent == SOCKET_ERROR) {
      if (last_call_interrupted()) {
        continue;
      }
      if (!last_call_would_block()) {
        return Sent::failed;
      }
      Waited waited;
      while ((waited = wait_for(handle, Direction::write, limit)) == Waited::interrupted) {
      }
      if (waited == Waited::timed_out) {
        return Sent::timed_out;
      }
      continue;
    }
    data += sent;
    size -= static_cast<std::size_t>(sent);
  } while (size > 0);
  return Sent::all;
}

long send_now(SOCKET handle, const char* data, std::size_t size) {
  const int piece = size > INT_MAX ? INT_MAX : static_cast<int>(size);
  for (;;) {
    const auto sent = ::send(handle, data, piece, send_flags());
    if (sent != SOCKET_ERROR) {
      return static_cast<long>(sent);
    }
    if (!last_call_interrupted()) {
      return last_call_would_block() ? 0 : -1;
    }
  }
}

}  // namespace net
