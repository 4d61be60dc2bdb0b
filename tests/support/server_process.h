// The reference server started as a child for one test, and raw connections to it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

class ServerProcess {
 public:
  // Starts the server with `args` before the port 0, and waits for the port it announces. With a
  // `launcher` (a command and its arguments, such as taskset), the launcher starts the server.
  explicit ServerProcess(const std::vector<std::string>& args = {},
                         const std::vector<std::string>& launcher = {});
  // Stops it with SIGTERM if it still runs.
  ~ServerProcess();

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return child_->pid(); }
  const std::string& announcement() const { return announcement_; }

  // Waits for the server to end on its own: its exit status, or nothing when it still runs
  // after `limit`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = wait_limit) {
    return child_->wait_for_exit(limit);
  }

  void signal(int number) const { child_->signal(number); }

  // The CPU time the server has used so far, in clock ticks.
  long cpu_ticks() const;

 private:
  std::unique_ptr<ChildProcess> child_;
  int port_ = 0;
  std::string announcement_;
};

// The CPU time that process `pid` has used so far, in clock ticks.
long cpu_ticks_of(pid_t pid);

// A raw connection to a command server, speaking the conversation as the client does.
class RawClient {
 public:
  // With a `segment` size, the connection is made with it, as a network with smaller segments
  // than the loopback's would.
  explicit RawClient(int port, const std::string& address = "127.0.0.1", int segment = 0);
  ~RawClient();

  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  // Sends `bytes` as they stand.
  void send(const std::string& bytes) const;

  // Waits for one whole answer: up to a final "Ok", or "Syntax error". Empty when the
  // connection closed or nothing came within the time-out.
  std::string wait_for_answer() const;

  // Waits for `count` answers, which may arrive run together; fewer when the connection closed
  // or the time-out passed.
  std::vector<std::string> wait_for_answers(std::size_t count) const;

  // Sends `command` and waits for its answer.
  std::string ask(const std::string& command) const {
    send(command);
    return wait_for_answer();
  }

  // Waits for the server to close this connection; false when it did not within `limit`.
  bool wait_for_close(std::chrono::milliseconds limit = wait_limit) const;

  int fd() const { return fd_; }

 private:
  int fd_ = -1;
  mutable std::string unread_;  // received past the answers given so far
};
