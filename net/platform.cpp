// The socket calls whose spelling differs between Winsock and POSIX.
#include "net/platform.h"

namespace net {

#ifdef _WIN32

int last_socket_error() {
  return WSAGetLastError();
}
bool last_call_interrupted() {
  return WSAGetLastError() == WSAEINTR;
}
bool last_call_would_block() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}
int send_flags() {
  return 0;
}  // Windows has no SIGPIPE to suppress.

#else

int last_socket_error() {
  return errno;
}
bool last_call_interrupted() {
  return errno == EINTR;
}
bool last_call_would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}
int send_flags() {
  return MSG_NOSIGNAL;
}

#endif

Waited wait_for(SOCKET handle, Direction direction, Limit limit) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(handle, &set);
  timeval time{};
  if (limit) {
    time.tv_sec = static_cast<long>(limit->count() / 1000000);
    time.tv_usec = static_cast<long>(limit->count() % 1000000);
  }
  fd_set* readable = direction == Direction::read ? &set : nullptr;
  fd_set* writable = direction == Direction::write ? &set : nullptr;
  // The first argument is the highest descriptor plus one on POSIX, and ignored by Winsock.
  const int ready = select(static_cast<int>(handle) + 1, readable, writable, nullptr,
                           limit ? &time : nullptr);
  if (ready == 0) {
    return Waited::timed_out;
  }
  // Any other failure of select is the socket's own, which the call that follows reports.
  return ready < 0 && last_call_interrupted() ? Waited::interrupted : Waited::ready;
}

}  // namespace net
