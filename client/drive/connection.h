// The command loop's view of its one connection to the server: send a command, take a chunk
// that has arrived, wait for one. The socket classes stand behind it in the program, a scripted
// fake in the tests.
#pragma once

#include <string>
#include <string_view>

#include "net/platform.h"

class Connection {
 public:
  virtual ~Connection() = default;

  // Sends `command` whole, with nothing added. Throws SocketException when it cannot.
  virtual void write(std::string_view command) = 0;

  // Sends what the connection takes of `bytes` now, with no wait, and gives the count (0 when it
  // has no room); a connection that cannot do so sends all, waiting as write() does. Throws
  // SocketException when it cannot.
  virtual std::size_t write_now(std::string_view bytes) {
    write(bytes);
    return bytes.size();
  }

  // Overwrites `chunk` with every byte of a chunk that has arrived (1 to the receive size, zero
  // bytes included); returns false, with `chunk` empty, when none has arrived yet. Throws
  // SocketException when the connection has closed or failed; `chunk` is then empty.
  virtual bool read_arrived(std::string& chunk) = 0;

  // Waits until a chunk has arrived or the connection has closed; a signal may cut the wait
  // short.
  virtual net::Waited wait_for_data() = 0;

  // Waits at most `limit` (the answers' own time limit is not this wait's) until a chunk has
  // arrived or the connection has closed, or `input` (when not INVALID_SOCKET) is readable;
  // `input_ready` says whether it was. A signal may cut the wait short.
  virtual net::Waited wait_beside(SOCKET input, net::Limit limit, bool& input_ready) = 0;

  // True when the server has closed the connection already, with nothing left to read; false
  // where that cannot be told without a wait.
  virtual bool closed_already() { return false; }
};
