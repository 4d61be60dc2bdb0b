// A client's connection.
#include "server/connection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "net/tcp_facts.h"

namespace {

// A client that never stops sending must not keep the others waiting: one turn reads at most
// this many pieces, enough for the longest command.
constexpr int reads_per_turn = 32;
constexpr std::size_t read_size = 64 * 1024;
// Room the answers keep between commands; more goes back once they are out.
constexpr std::size_t kept_output = 64 * 1024;
// What a full segment may carry less than the segment size says: TCP options, and what the
// sender's stack leaves out of a segment it cuts (27 bytes on Linux's loopback).
constexpr std::size_t segment_slack = 64;

bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// How many of the `sent` bytes ever sent on `fd` the peer has taken, as its acknowledgements
// say: a client that reads nothing stops taking them once its socket is full, however much more
// room the sending side still finds. Where the system does not tell, every byte sent counts as
// taken.
std::uint64_t taken_of(int fd, std::uint64_t sent) {
  return sent - std::min(sent, net::unacknowledged_bytes(fd).value_or(0));
}

// The fewest bytes that a full segment of this connection carries, either way: a command framed
// by its arrival that is shorter than this cannot have been cut by the network. Where the system
// does not say, the Ethernet segment's, which errs towards waiting.
std::size_t whole_below(int fd) {
  const std::size_t segment = net::segment_size(fd, 1460);
  return segment > segment_slack ? segment - segment_slack : 1;
}

}  // namespace

ClientConnection::ClientConnection(int fd, std::chrono::milliseconds settle, Clock::time_point now)
    : fd_(fd), framer_(whole_below(fd), settle), last_heard_(now), last_progress_(now) {}

ClientConnection::~ClientConnection() {
  close(fd_);
}

void ClientConnection::read_ready(Clock::time_point now) {
  char buffer[read_size];
  for (int turn = 0; turn < reads_per_turn; ++turn) {
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got > 0) {
      last_heard_ = now;
      if (!farewell_) {
        framer_.receive({buffer, static_cast<std::size_t>(got)}, now);
      }
      // A receive that did not fill the buffer very likely took all there was; should more have
      // come meanwhile, the poller says so next turn, and a receive that finds nothing is saved.
      if (static_cast<std::size_t>(got) < sizeof buffer) {
        return;
      }
      continue;
    }
    if (got < 0 && would_block()) {
      return;
    }
    peer_done_ = true;
    gone_ = gone_ || got < 0;
    framer_.end_of_input();
    return;
  }
}

void ClientConnection::take_turn(ServerState& state, Clock::time_point now) {
  send_ready();
  bool budget_spent = false;
  for (int answered = 0; !farewell_ && !terminates_ && !gone_;) {
    if (dump_ || unsent() >= answer_bytes_per_turn || answered == commands_per_turn) {
      budget_spent = true;
      break;
    }
    if (!answer_next(state, now)) {
      break;
    }
    ++answered;
  }
  send_ready();
  backlog_ = budget_spent && !owes() && !gone_;
}

bool ClientConnection::answer_next(ServerState& state, Clock::time_point now) {
  const std::optional<CommandFramer::Command> command = framer_.next(now);
  if (!command) {
    return false;
  }
  Answer answer = command->too_long ? too_long() : run_command(command->text, session_, state);
  if (command->too_long) {
    ++state.commands_served;
  }
  if (!owes()) {
    last_progress_ = now;  // the time a client may take to take any of it runs from here
  }
  if (sent_ == output_.size()) {
    output_.clear();
    sent_ = 0;
  }
  output_ += answer.text;
  dump_ = std::move(answer.dump);
  terminates_ = terminates_ || answer.terminate;
  return true;
}

void ClientConnection::send_ready() {
  for (int slices = 0; !gone_; ++slices) {
    while (sent_ < output_.size()) {
      const ssize_t put = send(fd_, output_.data() + sent_, output_.size() - sent_, MSG_NOSIGNAL);
      if (put < 0) {
        gone_ = !would_block();
        return;
      }
      sent_ += static_cast<std::size_t>(put);
      total_sent_ += static_cast<std::uint64_t>(put);
    }
    output_.clear();
    sent_ = 0;
    if (!dump_) {
      if (output_.capacity() > kept_output) {
        output_.shrink_to_fit();  // a large answer's memory goes back at once
      }
      return;
    }
    if (slices == slices_per_turn) {
      return;
    }
    if (!dump_->produce(output_, lines_per_slice)) {
      dump_.reset();
    }
  }
}

ClientConnection::Clock::time_point ClientConnection::next_deadline(
    std::chrono::microseconds idle) const {
  if (shut_) {
    return drain_end_;
  }
  if (owes()) {
    return last_progress_ + idle;
  }
  const Clock::time_point idle_end = last_heard_ + idle;
  const std::optional<Clock::time_point> whole = framer_.ready_at();
  return whole && !terminates_ ? std::min(*whole, idle_end) : idle_end;
}

void ClientConnection::begin_farewell(std::chrono::milliseconds drain) {
  farewell_ = true;
  drain_ = drain;
  backlog_ = false;
}

bool ClientConnection::ended(std::chrono::microseconds idle, Clock::time_point now) {
  if (gone_) {
    return true;
  }
  if (farewell_) {
    if (!shut_ && !owes()) {
      shutdown(fd_, SHUT_WR);
      shut_ = true;
      drain_end_ = now + drain_;
    }
    return shut_ && (peer_done_ || now >= drain_end_);
  }
  if (owes()) {
    const std::uint64_t taken = taken_of(fd_, total_sent_);
    if (taken != taken_) {
      taken_ = taken;
      last_progress_ = now;
    }
    return now - last_progress_ >= idle;
  }
  if (peer_done_) {
    return !backlog_ && !framer_.holds_part();
  }
  return now - last_heard_ >= idle;
}
