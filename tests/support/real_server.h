// A real server from the system (mpd, memcached, an SMTP server...) started for one test on
// 127.0.0.1 at free ports, ready once it takes connections, and stopped at the end of the test
// however it ends.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

class RealServer {
 public:
  // Called with the ports chosen before the server starts, to write them where it reads them.
  using Prepare = std::function<void(int port, int second_port)>;

  // Runs `argv`, in which "{port}" (and "{port2}" for a second port) stand for the free ports
  // chosen, in `directory`; waits until the first port takes a connection. The server fails the
  // test when it is not installed or does not listen within the time-out.
  explicit RealServer(std::vector<std::string> argv, const std::string& directory = "",
                      const Prepare& prepare = nullptr);
  // Stops it with SIGTERM, and kills it if it lingers.
  ~RealServer();

  RealServer(const RealServer&) = delete;
  RealServer& operator=(const RealServer&) = delete;

  int port() const { return ports_[0]; }
  int second_port() const { return ports_[1]; }
  std::string port_text() const { return std::to_string(ports_[0]); }

  // True once the server listens; a test that depends on it ends at once otherwise.
  bool ready() const { return ready_; }

 private:
  enum class Start { listening, ended, timed_out };
  // Starts the server once at new ports; `errors` gets what it said if it ended.
  Start start(std::vector<std::string> argv, const std::string& directory, const Prepare& prepare,
              std::string& errors);

  int ports_[2] = {0, 0};
  std::unique_ptr<ChildProcess> child_;
  bool ready_ = false;
};

// The Python of the system, which has Debian's Python packages (aiosmtpd, pyftpdlib), whatever
// other python3 comes first on the PATH.
inline const std::string system_python = "/usr/bin/python3";

// The folder of the tests' own helper programs, such as the SMTP server.
std::string test_servers_folder();
