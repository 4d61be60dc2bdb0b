// A handle that another thread makes readable, so that a loop waiting on its sockets wakes: a
// pipe on POSIX, a datagram socket on the loopback on Windows, whose waits take sockets alone.
#pragma once

#include "net/platform.h"

namespace net {

class Wakeup {
 public:
  Wakeup();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // False when the system refused to make it.
  bool valid() const { return read_ != INVALID_SOCKET; }
  // What the loop watches for something to read.
  SOCKET handle() const { return read_; }
  // From any thread: the handle is readable until drained.
  void wake() const;
  // On the loop's thread, once woken.
  void drain() const;

 private:
  SOCKET read_ = INVALID_SOCKET;
  SOCKET write_ = INVALID_SOCKET;
};

}  // namespace net
