// The raw steps of one TCP connection. Each reports by its result and never throws.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "net/byte_class.h"
#include "net/platform.h"
#include "net/receive_room.h"
#include "net/send_all.h"

// The most bytes one receive asks for.
constexpr int MAX_RECV = 500;

// Owns one socket handle and the server's address; closes the handle when destroyed.
// The line that says the platform reported error number `error` for a receive: "status == -1
// errno == N in Socket::recv", with its line feed. The socket layer gives the number; the line
// goes out with the session's other output.
std::string receive_status_line(int error);

class Socket {
 public:
  Socket();
  virtual ~Socket();

  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  // Opens an IPv4 stream socket with address reuse set. Returns false on failure; a handle
  // that was opened stays owned and is closed by the destructor.
  bool create();

  // The same for `family`, IPv4 or IPv6.
  bool create(net::Family family);

  // Connects to `host` (a dotted IPv4 address or "localhost") at the low 16 bits of
  // `port`. Returns false when there is no handle, the host text is rejected (then no
  // connection is attempted) or the connection fails.
  bool connect(std::string host, int port);

  // The same in the background, waiting at most `limit` for the connection to be made. The
  // socket is non-blocking from then on.
  // `error`, when given, gets the platform's reason for a failure: 0 when the host text was
  // rejected.
  enum class Connected { made, failed, timed_out };
  Connected connect_within(const std::string& host, int port, net::Limit limit,
                           int* error = nullptr);

  // The same for an address already read, of the family the socket was created for.
  Connected connect_to(const net::Address& address, int port, net::Limit limit, int* error);

  // Puts the connected socket into non-blocking mode, in which a receive that has nothing to
  // give and a send that has no room say so at once. Returns false on failure.
  bool set_nonblocking();

  // Sends every byte of `text`, with nothing added, waiting for room as long as it takes.
  // Returns false on a platform error.
  bool send(std::string text);

  // The same, where each wait for room lasts at most `limit`.
  net::Sent send_within(std::string_view text, net::Limit limit);

  // What the socket takes of `text` now, with no wait: the count, or -1 on failure.
  long send_now(std::string_view text);

  // From now on a receive asks for up to `size` bytes in place of MAX_RECV.
  void set_receive_size(std::size_t size) { receive_size_ = size; }

  // Receives one chunk of 1 to MAX_RECV bytes into `chunk`, every byte of it, in one platform
  // call (retried only when a signal cut it short), without waiting. Returns the count
  // received; 0 when the peer has closed the connection or the platform reported an error,
  // whose number is then kept in `error`; -1 when nothing has arrived yet. `chunk` is empty
  // unless a chunk came.
  int receive(std::string& chunk, int* error = nullptr);

  // Waits for one chunk as long as it takes, and keeps only the chunk's text (chunk_text).
  // Returns the count received, which still covers the whole chunk, or 0 as receive() does.
  int recv(std::string& chunk, int* error = nullptr);

  // Waits until a chunk has arrived or the connection has closed, at most `limit`.
  net::Waited wait_readable(net::Limit limit);

  // The handle itself, INVALID_SOCKET when there is none; it stays owned by the socket.
  SOCKET native_handle() const { return handle; }

 private:
  // Sets the address of the peer: false when the host text is rejected.
  bool set_peer(const std::string& host, int port);

  // Connects to `record` in the background, waiting at most `limit`.
  Connected connect_record(const sockaddr* record, int length, net::Limit limit, int* error);

  SOCKET handle;
  sockaddr_in peer_address;
  std::size_t receive_size_ = MAX_RECV;
  net::ReceiveRoom room_;
};
