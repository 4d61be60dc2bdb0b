// Waiting for many descriptors at once. On Linux with epoll, whose cost each turn grows with the
// descriptors that are ready, not with all of them; elsewhere with poll.
#pragma once

#include <memory>
#include <vector>

class Poller {
 public:
  // What to wait for on a descriptor.
  enum Interest : unsigned { none = 0, readable = 1, writable = 2 };

  struct Ready {
    void* key;    // as given with the descriptor
    bool input;   // readable, or the peer has hung up or failed
    bool output;  // writable
  };

  virtual ~Poller() = default;

  // Watches `fd` for `interest`; `key` comes back with its readiness. False on failure.
  virtual bool add(int fd, unsigned interest, void* key) = 0;
  virtual void change(int fd, unsigned interest, void* key) = 0;
  virtual void remove(int fd) = 0;

  // Waits at most `timeout_ms` (-1 for no limit, 0 for none) and gives what is ready in `ready`,
  // which it empties first.
  virtual void wait(int timeout_ms, std::vector<Ready>& ready) = 0;
};

// The system's best: epoll on Linux, poll elsewhere.
std::unique_ptr<Poller> make_poller();

// poll, on every system.
std::unique_ptr<Poller> make_poll_poller();
