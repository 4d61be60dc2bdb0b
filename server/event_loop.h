// The server's event loops: one a thread, each serving its own connections, which the first loop
// accepts and deals out in turn.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

struct LoopLimits {
  std::size_t threads;                     // how many event loops, each on a thread of its own
  std::size_t max_clients;                 // connections beyond it are closed at once
  std::chrono::microseconds idle_timeout;  // a connection idle this long ends
  std::chrono::milliseconds settle;        // how long a command framed by arrival may pause
};

// The descriptors the server holds besides its connections, with `threads` event loops: the
// standard three, the listener, the pipes that stop it, and each loop's own.
std::size_t descriptors_besides_connections(std::size_t threads);

class EventLoop;
struct Shared;

// The event loops over one listening socket.
class Server {
 public:
  // Makes the loops for connections on `listener` (non-blocking), stopped when a client sends
  // "terminate" or `stop_fd` becomes readable (a signal arrived).
  Server(int listener, int stop_fd, const LoopLimits& limits);
  ~Server();

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Why the loops could not all be made; empty when they stand.
  const std::string& failure() const { return failure_; }

  // Serves until stopped. Then every loop sends what it owes, for at most a few seconds, and
  // closes its connections gently; it returns when all the loops have ended.
  void run();

 private:
  std::unique_ptr<Shared> shared_;
  std::vector<std::unique_ptr<EventLoop>> loops_;
  std::string failure_;
};

// Makes a Server and runs it; false, having served nothing, when its loops cannot be made.
bool serve(int listener, int stop_fd, const LoopLimits& limits);
