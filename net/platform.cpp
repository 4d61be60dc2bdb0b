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
int send_flags() {
  return MSG_NOSIGNAL;
}

#endif

}  // namespace net
