// Start-up and shut-down of the socket library.
#include "client/socket_library.h"

namespace {

// Ties one start of the socket library to an object's life, provided version 1.1 is granted.
constexpr WORD version_1_1 = 0x101;

}  // namespace

bool granted_version_is_1_1(WORD granted) {
  return granted == version_1_1;
}

SocketLibrary::SocketLibrary() {
  WSADATA data;
  if (WSAStartup(version_1_1, &data) != 0) {
    return;
  }
  if (!granted_version_is_1_1(data.wVersion)) {
    // Undone here because started_ stays false and the destructor then skips it.
    WSACleanup();
    return;
  }
  started_ = true;
}

SocketLibrary::~SocketLibrary() {
  if (started_) {
    WSACleanup();
  }
}
