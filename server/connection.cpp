// A client's connection.
#include "server/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// A client that never stops sending must not keep the others waiting: one turn reads at most
// this many pieces, enough for the longest command.
constexpr int reads_per_turn = 32;
constexpr std::size_t read_size = 64 * 1024;
// A slice of a long answer: 64 lines of a memory dump, a few hundred microseconds of work at
// most, and at most this many of them a turn.
constexpr std::size_t lines_per_slice = 64;
constexpr int slices_per_turn = 4;
// Room an answer keeps between commands; more goes back once the answer is out.
constexpr std::size_t kept_output = 64 * 1024;

bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// The connection's segment size, which tells a command that arrived whole from one that is
// still arriving; the loopback's own when the system does not say.
std::size_t segment_size(int fd) {
  int segment = 0;
  socklen_t length = sizeof segment;
  if (getsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, &length) != 0 || segment <= 0) {
    return 65483;
  }
  return static_cast<std::size_t>(segment);
}

}  // namespace

Connection::Connection(int fd, std::chrono::milliseconds settle, Clock::time_point now)
    : fd_(fd), framer_(segment_size(fd), settle), last_heard_(now) {}

Connection::~Connection() {
  close(fd_);
}

void Connection::read_ready(Clock::time_point now) {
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
    gone_ = got < 0;
    framer_.end_of_input();
    return;
  }
}

bool Connection::answer_next(ServerState& state, Clock::time_point now) {
  if (owes() || farewell_) {
    return false;
  }
  const std::optional<CommandFramer::Command> command = framer_.next(now);
  if (!command) {
    return false;
  }
  Answer answer = command->too_long ? too_long() : run_command(command->text, session_, state);
  if (command->too_long) {
    ++state.commands_served;
  }
  output_ = std::move(answer.text);
  sent_ = 0;
  dump_ = std::move(answer.dump);
  terminates_ = terminates_ || answer.terminate;
  return true;
}

void Connection::send_ready() {
  for (int slices = 0;; ++slices) {
    while (sent_ < output_.size()) {
      const ssize_t put = send(fd_, output_.data() + sent_, output_.size() - sent_, MSG_NOSIGNAL);
      if (put < 0) {
        gone_ = !would_block();
        return;
      }
      sent_ += static_cast<std::size_t>(put);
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

Connection::Clock::time_point Connection::next_deadline(std::chrono::microseconds idle) const {
  const Clock::time_point idle_end = shut_ ? drain_end_ : last_heard_ + idle;
  const std::optional<Clock::time_point> whole = framer_.ready_at();
  return whole && !owes() ? std::min(*whole, idle_end) : idle_end;
}

void Connection::begin_farewell(std::chrono::milliseconds drain) {
  farewell_ = true;
  drain_ = drain;
}

bool Connection::ended(std::chrono::microseconds idle, Clock::time_point now) {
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
  if (peer_done_) {
    return !owes() && !framer_.holds_part();
  }
  return !owes() && now - last_heard_ >= idle;
}
