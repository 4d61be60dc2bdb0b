// The platform calls that Winsock and POSIX spell alike.
#include "net/platform.h"

#include <cstring>

namespace net {

// Reading SO_ERROR also clears it, so a second call may give 0 for a connection that failed. When
// getsockopt itself fails, its own error is returned instead.
int connection_error(SOCKET handle) {
  int error = 0;
  option_length length = sizeof error;
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return last_socket_error();
  }
  return error;
}

void ipv4_record(const Address& address, int port, SocketRecord& record) {
  // Clears the whole union, so sin_zero holds no leftover bytes.
  std::memset(&record.record, 0, sizeof record.record);
  record.record.v4.sin_family = AF_INET;
  record.record.v4.sin_port = htons(static_cast<unsigned short>(port & 0xffff));
  std::memcpy(&record.record.v4.sin_addr, address.bytes.data(), 4);
  record.length = sizeof record.record.v4;
  record.family = AF_INET;
}

}  // namespace net
