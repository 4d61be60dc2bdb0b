// The wakeup as a pipe.
#include "net/wakeup.h"

#include <fcntl.h>
#include <unistd.h>

namespace net {

Wakeup::Wakeup() {
  int ends[2];
  if (pipe(ends) != 0) {
    return;
  }
  for (const int end : ends) {
    fcntl(end, F_SETFD, FD_CLOEXEC);
    fcntl(end, F_SETFL, fcntl(end, F_GETFL) | O_NONBLOCK);
  }
  read_ = ends[0];
  write_ = ends[1];
}

Wakeup::~Wakeup() {
  if (valid()) {
    close(read_);
    close(write_);
  }
}

void Wakeup::wake() const {
  // A full pipe is already readable: the byte that did not fit is not needed.
  const char byte = 1;
  const ssize_t ignored = write(write_, &byte, 1);
  static_cast<void>(ignored);
}

void Wakeup::drain() const {
  char bytes[64];
  while (read(read_, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace net
