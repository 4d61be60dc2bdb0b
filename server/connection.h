// One client's connection to the server: its commands as they are framed, the answer it is owed,
// and how it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "server/commands.h"
#include "server/framing.h"

class Connection {
 public:
  using Clock = std::chrono::steady_clock;

  // Takes over `fd`, a non-blocking connected socket, which it closes when it is destroyed.
  Connection(int fd, std::chrono::milliseconds settle, Clock::time_point now);
  ~Connection();

  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }

  // True while an answer is owed: being sent, or still to be produced.
  bool owes() const { return sent_ < output_.size() || dump_.has_value(); }

  // Reads what is ready, within one turn's bound, and gives it to the framer; in a farewell it
  // is thrown away.
  void read_ready(Clock::time_point now);

  // Answers the next whole command, when nothing is owed and one has arrived. Returns true when
  // it did.
  bool answer_next(ServerState& state, Clock::time_point now);

  // True once the answer to a command that stops the server is owed or has been sent.
  bool terminates() const { return terminates_; }

  // Sends what the socket takes now, producing a long answer's next slices as the socket takes
  // them, a few slices at most: then the connection waits for the next turn, and the other
  // connections of its thread get theirs meanwhile.
  void send_ready();

  // When this connection next needs a turn though nothing happens on it: a command framed by
  // its arrival becoming whole, the idle time running out, or a farewell's drain ending.
  Clock::time_point next_deadline(std::chrono::microseconds idle) const;

  // Ends the connection gently: no more commands, what is owed is still sent, then the sending
  // side is shut and what the peer still sends is read and dropped for `drain`, so that
  // closing it causes no reset of bytes the peer had sent.
  void begin_farewell(std::chrono::milliseconds drain);
  bool in_farewell() const { return farewell_; }

  // Whether to read it: in a farewell, or owing nothing to a peer that may still send.
  bool wants_input() const { return farewell_ || (!owes() && !peer_done_); }

  // True when the connection can be closed: the peer has gone, or has ended and is owed
  // nothing more, or a farewell is over, or it has been idle for `idle`.
  bool ended(std::chrono::microseconds idle, Clock::time_point now);

 private:
  int fd_;
  Session session_;
  CommandFramer framer_;
  std::string output_;
  std::size_t sent_ = 0;
  std::optional<MemoryDump> dump_;  // the rest of a long answer
  Clock::time_point last_heard_;
  bool terminates_ = false;
  bool peer_done_ = false;  // the peer has closed its sending side
  bool gone_ = false;       // the connection failed
  bool farewell_ = false;
  std::chrono::milliseconds drain_{};
  bool shut_ = false;
  Clock::time_point drain_end_{};
};
