// The client's one connection to the server; every failure becomes a SocketException.
#pragma once

#include <string>

#include "net/socket.h"
#include "net/socket_exception.h"

class ClientSocket : private Socket {
 public:
  // Opens and connects in one go. Throws "Could not create client socket." when no socket
  // can be opened, "Could not bind to port." when the host text is rejected or the
  // connection fails; the handle is closed before the exception leaves.
  ClientSocket(std::string host, int port);
  ~ClientSocket() override = default;

  // Sends `text` whole, waiting as long as the server takes to make room. Throws "Could not
  // write to socket." on a platform error.
  ClientSocket& write(const std::string& text);

  // Waits for one chunk and overwrites `chunk` with its text (chunk_text). Throws "Could not
  // read from socket." when the server has closed the connection or the receive failed;
  // `chunk` is then empty.
  ClientSocket& read(std::string& chunk);

  // Overwrites `chunk` with every byte of a chunk that has already arrived, zero bytes
  // included; returns false, with `chunk` empty, when none has. Throws as read() does.
  bool receive_arrived(std::string& chunk);

  // Waits until a chunk has arrived or the connection has closed, at most `limit`.
  net::Waited wait_for_data(net::Limit limit);
};
