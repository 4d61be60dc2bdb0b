// The wakeup as a datagram socket on the loopback, written to by one connected to it: select
// waits on sockets only.
#include "net/wakeup.h"

#include <cstring>

namespace net {

Wakeup::Wakeup() {
  SOCKET reader = socket(AF_INET, SOCK_DGRAM, 0);
  SOCKET writer = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  u_long non_blocking = 1;
  // The port is still 0, so bind picks a free one; getsockname then puts it into `address`, which
  // connect needs. The chain stops at the first step that fails.
  const bool made = reader != INVALID_SOCKET && writer != INVALID_SOCKET &&
                    bind(reader, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(reader, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                    connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    ioctlsocket(reader, FIONBIO, &non_blocking) == 0 &&
                    ioctlsocket(writer, FIONBIO, &non_blocking) == 0;
  if (!made) {
    // Either socket may have been made before the failure; neither reaches `read_` or `write_`.
    for (const SOCKET end : {reader, writer}) {
      if (end != INVALID_SOCKET) {
        closesocket(end);
      }
    }
    return;
  }
  read_ = reader;
  write_ = writer;
}

Wakeup::~Wakeup() {
  if (valid()) {
    closesocket(read_);
    closesocket(write_);
  }
}

void Wakeup::wake() const {
  const char byte = 1;
  send(write_, &byte, 1, 0);
}

void Wakeup::drain() const {
  char bytes[64];
  // A recv takes one datagram, however large the buffer: after three wakes, three succeed and a
  // fourth, finding nothing, fails and ends the loop. On a blocking reader it would hang there.
  while (recv(read_, bytes, sizeof bytes, 0) > 0) {
  }
}

}  // namespace net
