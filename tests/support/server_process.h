// The reference server started as a child for one test, on a free port of 127.0.0.1.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class ServerProcess {
 public:
  // Starts the server with `args` before the port 0, and reads the port it announces.
  explicit ServerProcess(const std::vector<std::string>& args = {});
  // Stops it with SIGTERM if it still runs.
  ~ServerProcess();

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  const std::string& announcement() const { return announcement_; }

  // Waits up to `timeout_ms` for the server to end on its own; gives its exit status, or -1
  // when it is still running.
  int wait_for_exit(int timeout_ms);

  // Sends `signal` to the server.
  void signal(int number) const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  int status_ = -1;
  std::string announcement_;
};

// A raw connection to a command server, speaking the conversation as the client does.
class RawClient {
 public:
  explicit RawClient(int port, const char* address = "127.0.0.1");
  ~RawClient();

  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Sends `bytes` as they stand.
  void send(const std::string& bytes) const;

  // Reads one whole answer: up to a final "Ok", or "Syntax error". Empty on a time-out or
  // a closed connection.
  std::string read_answer() const;

  // Sends `command` and reads its answer.
  std::string ask(const std::string& command) const {
    send(command);
    return read_answer();
  }

  // True when the server closes this connection within `timeout_ms`.
  bool closed_by_peer(int timeout_ms) const;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
};
