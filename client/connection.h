// The command loop's view of its one connection to the server: send a command, receive a
// chunk. The socket classes stand behind it in the program, a scripted fake in the tests.
#pragma once

#include <string>

class Connection {
 public:
  virtual ~Connection() = default;

  // Sends `command` whole, with nothing added. Throws SocketException when it cannot.
  virtual void write(const std::string& command) = 0;

  // Waits for the next chunk and overwrites `chunk` with every byte of it (1 to MAX_RECV,
  // zero bytes included). Throws SocketException when the connection has closed or failed;
  // `chunk` is then empty.
  virtual void read(std::string& chunk) = 0;
};
