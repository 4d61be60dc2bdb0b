// The client's one connection to the server; every failure becomes a SocketException.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "net/address.h"
#include "net/socket.h"
#include "net/socket_exception.h"

class ClientSocket : private Socket {
 public:
  // Opens and connects in one go. Throws "Could not create client socket." when no socket
  // can be opened, "Could not bind to port." when the host text is rejected or the
  // connection fails (a ConnectFailed); the handle is closed before the exception leaves.
  ClientSocket(std::string host, int port);

  // The same, giving up when the connection is not made within `limit`: then it throws
  // ConnectFailed, timed out.
  ClientSocket(std::string host, int port, net::Limit limit);

  // Connects to an address already read, or looked up, within `limit` when there is one. Throws
  // as the others do, ConnectFailed with the platform's reason when the connection fails.
  ClientSocket(const net::Address& address, int port, net::Limit limit);

  // Begins to connect to `address` and returns at once; connected() says when the connection is
  // made. Throws as the others do when no socket can be opened or the connect fails at once.
  struct InBackground {};
  ClientSocket(const net::Address& address, int port, InBackground);

  // A connection begun in the background: true once it is made, false while it goes on. Throws
  // ConnectFailed, with the platform's reason, when it failed.
  bool connected();

  ~ClientSocket() override = default;

  // The platform's handle, for a layer such as TLS that speaks over the connection.
  using Socket::native_handle;
  using Socket::set_receive_size;

  // Sends `text` whole, waiting as long as the server takes to make room. Throws "Could not
  // write to socket." on a platform error.
  ClientSocket& write(const std::string& text);

  // The same, where each wait for room lasts at most `limit`. False when it passed first.
  bool write_within(std::string_view text, net::Limit limit);

  // Sends what the socket takes of `text` now, with no wait, and gives the count (0 when it has
  // no room). Throws "Could not write to socket." on a platform error.
  std::size_t write_now(std::string_view text);

  // Waits for one chunk and overwrites `chunk` with its text (chunk_text). Throws "Could not
  // read from socket." when the server has closed the connection, or as ConnectionFailed with
  // the platform's error number when the receive failed; `chunk` is then empty.
  ClientSocket& read(std::string& chunk);

  // Overwrites `chunk` with every byte of a chunk that has already arrived, zero bytes
  // included; returns false, with `chunk` empty, when none has. Throws as read() does.
  bool receive_arrived(std::string& chunk);

  // Waits until a chunk has arrived or the connection has closed: ready, interrupted by a
  // signal, or timed out when `limit` passed first.
  net::Waited wait_for_data(net::Limit limit);

  // True when the server has closed its side and sent nothing that is still to be read: no wait.
  bool closed_by_peer();

 private:
  // Turns the outcome of a connection in the background into the end of construction.
  void connected(Connected outcome, int error);

  bool pending_ = false;  // a connection begun in the background is not made yet
};
