// The socket calls whose spelling differs between Winsock and POSIX.
#include "net/platform.h"

#ifndef _WIN32
#include <poll.h>
#include <signal.h>
#endif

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

#ifdef _WIN32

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
  // Winsock ignores the first argument.
  const int ready = select(0, readable, writable, exceptional, limit ? &time : nullptr);
  if (ready == 0) {
    return Waited::timed_out;
  }
  // Any other failure of select is the socket's own, which the call that follows reports.
  return ready < 0 && last_call_interrupted() ? Waited::interrupted : Waited::ready;
}

void deliver_signals_only_in_waits(std::initializer_list<int>) {}
void deliver_signals_anywhere() {}

#else

namespace {

// The signal mask the program had before signals were held back: the one a wait runs with.
sigset_t mask_in_waits;
bool held_outside_waits = false;

}  // namespace

Waited wait_for(SOCKET handle, Direction direction, Limit limit) {
  // A connection made or failed in the background shows as writable, or as an error or hang-up,
  // which poll always reports.
  pollfd watched{handle, static_cast<short>(direction == Direction::read ? POLLIN : POLLOUT), 0};
  timespec time{};
  if (limit) {
    time.tv_sec = static_cast<time_t>(limit->count() / 1000000);
    time.tv_nsec = static_cast<long>(limit->count() % 1000000) * 1000;
  }
  const int ready =
      ppoll(&watched, 1, limit ? &time : nullptr, held_outside_waits ? &mask_in_waits : nullptr);
  if (ready == 0) {
    return Waited::timed_out;
  }
  return ready < 0 && last_call_interrupted() ? Waited::interrupted : Waited::ready;
}

void deliver_signals_only_in_waits(std::initializer_list<int> signals) {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : signals) {
    sigaddset(&held, signal);
  }
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  if (!held_outside_waits) {
    mask_in_waits = before;
    held_outside_waits = true;
  }
}

void deliver_signals_anywhere() {
  if (held_outside_waits) {
    held_outside_waits = false;
    sigprocmask(SIG_SETMASK, &mask_in_waits, nullptr);
  }
}

#endif

}  // namespace net
