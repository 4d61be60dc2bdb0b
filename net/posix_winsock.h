// The few Windows Sockets 1.1 names the socket code uses, provided over POSIX sockets,
// so the same sources build here and against the real Winsock header on Windows.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

using SOCKET = int;
using WORD = unsigned short;
using u_long = unsigned long;

constexpr SOCKET INVALID_SOCKET = -1;
constexpr int SOCKET_ERROR = -1;
constexpr int WSAVERNOTSUPPORTED = 10092;

// The start-up record. Only the granted version is ever read.
struct WSADATA {
  WORD wVersion;
  WORD wHighVersion;
};

// Grants exactly version 1.1 (0x101), the only version this layer speaks. A request
// for an older version is refused as Winsock refuses one it cannot serve.
inline int WSAStartup(WORD requested, WSADATA* data) {
  constexpr WORD version_1_1 = 0x101;
  const int requested_major = requested & 0xff;
  const int requested_minor = requested >> 8;
  if (requested_major < 1 || (requested_major == 1 && requested_minor < 1)) {
    return WSAVERNOTSUPPORTED;
  }
  data->wVersion = version_1_1;
  data->wHighVersion = version_1_1;
  return 0;
}

inline int WSACleanup() {
  return 0;
}

inline int closesocket(SOCKET handle) {
  return close(handle);
}

// Only FIONBIO, which takes a flag: non-zero for non-blocking mode.
inline int ioctlsocket(SOCKET handle, long command, u_long* argument) {
  int flag = *argument != 0 ? 1 : 0;
  return ioctl(handle, static_cast<unsigned long>(command), &flag);
}
