// Many sockets waited on at once, for the client's many targets and the server's connections:
// epoll on Linux, poll on other POSIX systems, select on Windows. A wait takes the signals that
// wait_for takes.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "net/platform.h"

namespace net {

class Poller {
 public:
  // What a handle is watched for, as bits: something to read, room to write, or the end of a
  // connection begun in the background, made or failed. A hang-up or an error always counts as
  // something to read.
  enum Interest : unsigned { none = 0, readable = 1, writable = 2, connecting = 4 };

  struct Ready {
    std::size_t token;  // as given with the handle
    bool input;         // readable, or the peer has hung up or failed
    bool output;        // writable, or the connection begun has ended
  };

  virtual ~Poller() = default;

  // Watches `handle` for `interest` on behalf of `token`, in place of what it was watched for.
  // False when the system refused.
  virtual bool watch(SOCKET handle, unsigned interest, std::size_t token) = 0;
  // No longer watches `handle`; before it is closed.
  virtual void forget(SOCKET handle) = 0;

  // Waits at most `limit` until watched handles are ready; `ready`, emptied first, gets them.
  virtual Waited wait(Limit limit, std::vector<Ready>& ready) = 0;
};

// The system's best.
std::unique_ptr<Poller> make_poller();

// poll, the other one on Linux; POSIX only.
std::unique_ptr<Poller> make_poll_poller();

// How many handles one wait may watch: select's set is that large, the others have no bound.
std::size_t poller_capacity();

}  // namespace net
