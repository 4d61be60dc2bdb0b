// A TCP listener on the loopback range that plays a fixed script to the one client that
// connects: expect these bytes, send those, pause, close. Every wait has a time-out.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

class ScriptedListener {
 public:
  // Listens on `address` (inside 127.0.0.0/8) at a free port.
  explicit ScriptedListener(const std::string& address = "127.0.0.1");
  ~ScriptedListener();

  ScriptedListener(const ScriptedListener&) = delete;
  ScriptedListener& operator=(const ScriptedListener&) = delete;

  int port() const { return port_; }

  // The script, built before start().
  ScriptedListener& expect(std::string bytes);  // reads as many bytes as `bytes` holds
  ScriptedListener& send(std::string bytes);
  ScriptedListener& pause(std::chrono::milliseconds time = std::chrono::milliseconds(250));
  ScriptedListener& close();  // an orderly close
  ScriptedListener& reset();  // an abortive close: the client sees a reset

  // Accepts one connection and plays the script on a thread of its own. After the last step,
  // unless it closed, it reads on until the client closes.
  void start();

  // Waits for the script to end and gives every byte the client sent.
  std::string received();

  // True when a client connected at all.
  bool connected();

 private:
  struct Step {
    enum Kind { expect, send, pause, close, reset } kind;
    std::string bytes;
    std::chrono::milliseconds time{0};
  };

  void play();
  void read_exactly(int fd, std::size_t count);
  void read_to_end(int fd);

  int listen_fd_ = -1;
  int port_ = 0;
  std::vector<Step> steps_;
  std::thread thread_;
  std::string received_;
  bool connected_ = false;
};
