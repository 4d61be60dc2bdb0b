// The socket calls whose spelling differs between Winsock and POSIX.
#include "net/platform.h"

namespace net {

#ifdef _WIN32

using option_length = int;

int last_socket_error() {
  return WSAGetLastError();
}
bool last_call_interrupted() {
  return WSAGetLastError() == WSAEINTR;
}
bool last_call_would_block() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}
bool last_call_in_progress() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}
int send_flags() {
  return 0;
}  // Windows has no SIGPIPE to suppress.

#else

using option_length = socklen_t;

int last_socket_error() {
  return errno;
}
bool last_call_interrupted() {
  return errno == EINTR;
}
bool last_call_would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}
bool last_call_in_progress() {
  return errno == EINPROGRESS;
}
int send_flags() {
  return MSG_NOSIGNAL;
}

#endif

int connection_error(SOCKET handle) {
  int error = 0;
  option_length length = sizeof error;
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return last_socket_error();
  }
  return error;
}

Waited wait_for(SOCKET handle, Direction direction, Limit limit) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(handle, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(handle, &failed);
  timeval time{};
  if (limit) {
    time.tv_sec = static_cast<long>(limit->count() / 1000000);
    time.tv_usec = static_cast<long>(limit->count() % 1000000);
  }
  fd_set* readable = direction == Direction::read ? &set : nullptr;
  fd_set* writable = direction != Direction::read ? &set : nullptr;
  fd_set* exceptional = direction == Direction::connect ? &failed : nullptr;
  // The first argument is the highest descriptor plus one on POSIX, and ignored by Winsock.
  const int ready = select(static_cast<int>(handle) + 1, readable, writable, exceptional,
                           limit ? &time : nullptr);
  if (ready == 0) {
    return Waited::timed_out;
  }
  // Any other failure of select is the socket's own, which the call that follows reports.
  return ready < 0 && last_call_interrupted() ? Waited::interrupted : Waited::ready;
}

}  // namespace net
