// One client's connection to the server: its commands as they are framed, the answers it is owed,
// and how it ends.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "server/commands.h"
#include "server/framing.h"

class ClientConnection {
 public:
  using Clock = std::chrono::steady_clock;

  // What one turn answers at most: this many commands, or this much answer, whichever comes
  // first. Then the other connections of the loop have their turns, however fast this one sends.
  static constexpr int commands_per_turn = 64;
  static constexpr std::size_t answer_bytes_per_turn = 64 * 1024;
  // A slice of a long answer: 64 lines of a memory dump, a few hundred microseconds of work at
  // most, and at most this many slices a turn.
  static constexpr std::size_t lines_per_slice = 64;
  static constexpr int slices_per_turn = 4;

  // Takes over `fd`, a non-blocking connected socket, which it closes when it is destroyed.
  ClientConnection(int fd, std::chrono::milliseconds settle, Clock::time_point now);
  ~ClientConnection();

  ClientConnection(const ClientConnection&) = delete;
  ClientConnection& operator=(const ClientConnection&) = delete;

  int fd() const { return fd_; }

  // True while an answer is owed: being sent, or still to be produced.
  bool owes() const { return sent_ < output_.size() || dump_.has_value(); }

  // Reads what is ready, within one turn's bound, and gives it to the framer; in a farewell it
  // is thrown away.
  void read_ready(Clock::time_point now);

  // One turn: sends what is owed, answers the whole commands that have arrived, within the turn's
  // budget, and sends their answers gathered, in as few sends as the socket takes them. A long
  // answer is produced and sent a few slices a turn.
  void take_turn(ServerState& state, Clock::time_point now);

  // True when the last turn stopped at its budget with nothing owed: whole commands may wait, and
  // the connection needs another turn though nothing happens on its socket.
  bool has_backlog() const { return backlog_; }

  // True once the answer to a command that stops the server is owed or has been sent.
  bool terminates() const { return terminates_; }

  // When this connection next needs a turn though nothing happens on it: a command framed by
  // its arrival becoming whole, its idle time running out, or a farewell's drain ending.
  Clock::time_point next_deadline(std::chrono::microseconds idle) const;

  // Ends the connection gently: no more commands, what is owed is still sent, then the sending
  // side is shut and what the peer still sends is read and dropped for `drain`, so that
  // closing it causes no reset of bytes the peer had sent.
  void begin_farewell(std::chrono::milliseconds drain);
  bool in_farewell() const { return farewell_; }

  // Whether to read it: never once the peer has ended its input; in a farewell, to drop what
  // comes; otherwise while nothing is owed and no command waits.
  bool wants_input() const { return !peer_done_ && (farewell_ || (!owes() && !backlog_)); }

  // True when the connection can be closed: it failed, or the peer has ended and is owed nothing
  // more, or a farewell is over, or it has been idle for `idle`: silent while owed nothing, or
  // taking none of what it is owed.
  bool ended(std::chrono::microseconds idle, Clock::time_point now);

 private:
  bool answer_next(ServerState& state, Clock::time_point now);
  void send_ready();
  std::size_t unsent() const { return output_.size() - sent_; }

  int fd_;
  Session session_;
  CommandFramer framer_;
  std::string output_;  // answers gathered, sent up to sent_
  std::size_t sent_ = 0;
  std::optional<MemoryDump> dump_;  // the rest of a long answer, produced after output_
  Clock::time_point last_heard_;
  Clock::time_point last_progress_;  // when what is owed began, or the peer last took some
  std::uint64_t total_sent_ = 0;     // every byte sent, and of them taken by the peer
  std::uint64_t taken_ = 0;
  bool backlog_ = false;
  bool terminates_ = false;
  bool peer_done_ = false;  // the peer has closed its sending side
  bool gone_ = false;       // the connection failed; it stays failed
  bool farewell_ = false;
  std::chrono::milliseconds drain_{};
  bool shut_ = false;
  Clock::time_point drain_end_{};
};
