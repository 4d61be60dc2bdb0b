// The raw steps of one TCP connection. Each reports by its result and never throws.
#pragma once

#include <string>
#include <string_view>

#include "net/platform.h"

// The most bytes one receive asks for.
constexpr int MAX_RECV = 500;

// The text of a received chunk: its bytes up to the first zero byte.
std::string_view chunk_text(std::string_view received);

// Owns one socket handle and the server's address; closes the handle when destroyed.
class Socket {
 public:
  Socket();
  virtual ~Socket();

  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Opens an IPv4 stream socket with address reuse set. Returns false on failure; a handle
  // that was opened stays owned and is closed by the destructor.
  bool create();

  // Connects to `host` (a dotted IPv4 address or "localhost") at the low 16 bits of
  // `port`. Returns false when there is no handle, the host text is rejected (then no
  // connection is attempted) or the connection fails.
  bool connect(std::string host, int port);

  // Sends every byte of `text`, with nothing added. Returns false on a platform error.
  bool send(std::string text);

  // Receives one chunk of 1 to MAX_RECV bytes into `chunk`, every byte of it, in one platform
  // call (retried only when a signal cut it short). Returns the count received, or 0 when the
  // peer has closed the connection or the platform reported an error (which is printed);
  // `chunk` is then empty.
  int receive(std::string& chunk);

  // As receive(), but `chunk` keeps only the chunk's text (chunk_text); the count returned
  // still covers the whole chunk.
  int recv(std::string& chunk);

 private:
  SOCKET handle;
  sockaddr_in peer_address;
};
