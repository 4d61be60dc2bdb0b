// A program on a pseudo-terminal, its terminal served over TCP on 127.0.0.1 as a console server
// serves a serial line: each connection gets the program anew, which ends with it. For the
// consoles of devices that are a shell on a terminal (busybox's, an embedded Linux's).
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <vector>

class PtyConsole {
 public:
  // `argv` runs in `directory` with `environment` (NAME=VALUE each) added to the test's own.
  PtyConsole(std::vector<std::string> argv, std::string directory,
             std::vector<std::string> environment = {});
  ~PtyConsole();
  PtyConsole(const PtyConsole&) = delete;
  PtyConsole& operator=(const PtyConsole&) = delete;

  int port() const { return port_; }

 private:
  void serve();
  void relay(int client);

  std::vector<std::string> argv_;
  std::string directory_;
  std::vector<std::string> environment_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};
