// Each connection is strictly in turn: it is read only while it owes no answer, so a slow reader
// holds up nobody but itself, and its unsent answer is all it costs.
#include "server/event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <list>
#include <memory>
#include <vector>

#include "server/commands.h"
#include "server/connection.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the answers owed when the server stops may take to go out, and how long a
// connection's input is then read and dropped after its sending side is shut.
constexpr auto farewell_time = std::chrono::seconds(5);
constexpr auto drain_time = std::chrono::milliseconds(500);
// How long accepting rests after a failure that is not for lack of descriptors.
constexpr auto accept_rest = std::chrono::milliseconds(100);

using Connections = std::list<std::unique_ptr<Connection>>;

// A descriptor kept in reserve: when the server runs out, it is given up for a moment so that a
// waiting connection can be accepted and closed, instead of staying readable for ever.
class SpareDescriptor {
 public:
  SpareDescriptor() : fd_(open("/dev/null", O_RDONLY | O_CLOEXEC)) {}
  ~SpareDescriptor() {
    if (fd_ >= 0) {
      close(fd_);
    }
  }
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  // Accepts and closes one waiting connection; false when even that is not possible.
  bool turn_away(int listener) {
    if (fd_ >= 0) {
      close(fd_);
      fd_ = -1;
    }
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      close(fd);
    }
    fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd >= 0;
  }

 private:
  int fd_;
};

class EventLoop {
 public:
  EventLoop(int listener, int stop_fd, const LoopLimits& limits)
      : listener_(listener), stop_fd_(stop_fd), limits_(limits) {}

  void run() {
    while (!(stopping_ && (connections_.empty() || Clock::now() >= stop_deadline_))) {
      turn();
    }
  }

 private:
  void turn() {
    std::vector<pollfd> fds = wanted();
    if (poll(fds.data(), fds.size(), wait_ms()) < 0 && errno != EINTR) {
      stop();
      return;
    }
    const Clock::time_point now = Clock::now();
    if (fds[1].revents != 0) {
      stop();
    }
    auto it = connections_.begin();
    for (std::size_t i = 2; i < fds.size(); ++i, ++it) {
      if ((fds[i].revents & POLLOUT) != 0) {
        (*it)->send_ready();
      }
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        (*it)->read_ready(now);
      }
    }
    serve_all(now);
    if (fds[0].revents != 0) {
      accept_clients(now);
    }
    state_.clients = connections_.size();
  }

  // What to wait for: the listener, the stop signal, and each connection.
  std::vector<pollfd> wanted() const {
    const bool accepting = !stopping_ && Clock::now() >= accept_resumes_;
    std::vector<pollfd> fds{{accepting ? listener_ : -1, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    for (const auto& c : connections_) {
      const int events = (c->owes() ? POLLOUT : 0) | (c->wants_input() ? POLLIN : 0);
      fds.push_back({c->fd(), static_cast<short>(events), 0});
    }
    return fds;
  }

  // Until the nearest moment at which a connection needs a turn of its own.
  int wait_ms() const {
    Clock::time_point until = Clock::now() + std::chrono::seconds(1);
    for (const auto& c : connections_) {
      until = std::min(until, c->next_deadline(limits_.idle_timeout));
    }
    if (stopping_) {
      until = std::min(until, stop_deadline_);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
  }

  // Answers what has arrived, sends what is owed, and closes what has ended.
  void serve_all(Clock::time_point now) {
    for (auto it = connections_.begin(); it != connections_.end();) {
      Connection& c = **it;
      // Commands that arrived together are answered one after the other, as long as the socket
      // takes the answers.
      while (!c.terminates() && c.answer_next(state_, now)) {
        c.send_ready();
        if (c.owes()) {
          break;
        }
      }
      const bool ended = c.ended(limits_.idle_timeout, now);
      // The server stops once the answer to "terminate" is out, or its connection has gone.
      if (c.terminates() && (ended || !c.owes())) {
        stop();
      }
      it = ended ? connections_.erase(it) : std::next(it);
    }
  }

  void stop() {
    if (stopping_) {
      return;
    }
    stopping_ = true;
    stop_deadline_ = Clock::now() + farewell_time;
    for (auto& c : connections_) {
      c->begin_farewell(drain_time);
    }
  }

  void accept_clients(Clock::time_point now) {
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        const bool out_of_descriptors = errno == EMFILE || errno == ENFILE;
        if (out_of_descriptors && spare_.turn_away(listener_)) {
          continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          accept_resumes_ = now + accept_rest;
        }
        return;
      }
      if (connections_.size() >= limits_.max_clients) {
        close(fd);
        continue;
      }
      connections_.push_back(std::make_unique<Connection>(fd, limits_.settle, now));
    }
  }

  int listener_;
  int stop_fd_;
  LoopLimits limits_;
  ServerState state_;
  Connections connections_;
  SpareDescriptor spare_;
  bool stopping_ = false;
  Clock::time_point stop_deadline_{};
  Clock::time_point accept_resumes_{};
};

}  // namespace

void serve(int listener, int stop_fd, const LoopLimits& limits) {
  EventLoop(listener, stop_fd, limits).run();
}
