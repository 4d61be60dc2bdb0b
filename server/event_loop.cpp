// Event loops on several threads, each with its own connections, which never move. The first
// loop accepts and deals the new connections out in turn. Each connection is strictly in turn:
// it is read only while it owes no answer, so a slow reader holds up nobody but itself, and its
// unsent answer is all it costs; a long answer goes out in slices, between the other
// connections' turns.
#include "server/event_loop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/commands.h"
#include "server/connection.h"
#include "server/poller.h"

namespace {

using Clock = std::chrono::steady_clock;

// How long the answers owed when the server stops may take to go out, and how long a
// connection's input is then read and dropped after its sending side is shut.
constexpr auto farewell_time = std::chrono::seconds(5);
constexpr auto drain_time = std::chrono::milliseconds(500);
// How long accepting rests after a failure that is not for lack of descriptors.
constexpr auto accept_rest = std::chrono::milliseconds(100);
// How often every connection is looked at for the idle time-out, whatever else happens.
constexpr auto sweep_interval = std::chrono::milliseconds(250);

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

// A pipe that wakes a loop: readable once written to, until drained.
class Wakeup {
 public:
  Wakeup() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
      fds_[0] = fds_[1] = -1;
    }
  }
  ~Wakeup() {
    close(fds_[0]);
    close(fds_[1]);
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  int fd() const { return fds_[0]; }
  void wake() const {
    const char byte = 1;
    const ssize_t ignored = write(fds_[1], &byte, 1);
    (void)ignored;
  }
  void drain() const {
    char bytes[64];
    while (read(fds_[0], bytes, sizeof bytes) > 0) {
    }
  }

 private:
  int fds_[2];
};

// What the loops share: the server's state, the count of connections, and the stop.
struct Shared {
  Shared(const LoopLimits& loop_limits, int stop) : limits(loop_limits), stop_fd(stop) {}

  ServerState state;
  LoopLimits limits;
  int stop_fd;
  std::atomic<bool> stopping{false};
  Wakeup stop_all;  // written once when a command stops the server
};

class EventLoop {
 public:
  EventLoop(Shared& shared, int listener) : shared_(shared), listener_(listener) {
    poller_->add(shared_.stop_fd, Poller::readable, &stop_key_);
    poller_->add(shared_.stop_all.fd(), Poller::readable, &stop_key_);
    poller_->add(handed_.fd(), Poller::readable, &handed_key_);
    if (listener_ >= 0) {
      poller_->add(listener_, Poller::readable, &listener_key_);
    }
  }

  // Loops to deal new connections out to, this one among them.
  void deal_to(std::vector<EventLoop*> loops) { loops_ = std::move(loops); }

  // Takes over a connection accepted by another loop.
  void hand(int fd) {
    {
      const std::lock_guard<std::mutex> lock(handed_lock_);
      handed_fds_.push_back(fd);
    }
    handed_.wake();
  }

  void run() {
    while (!(stopping_ && (connections_.empty() || Clock::now() >= stop_deadline_))) {
      turn();
    }
    for (auto& [fd, connection] : connections_) {
      poller_->remove(fd);
      --shared_.state.clients;
    }
  }

 private:
  void turn() {
    poller_->wait(wait_ms(), ready_);
    const Clock::time_point now = Clock::now();
    for (const Poller::Ready& r : ready_) {
      if (r.key == &stop_key_) {
        stop(now);
      } else if (r.key == &handed_key_) {
        take_handed(now);
      } else if (r.key == &listener_key_) {
        accept_clients(now);
      } else {
        Connection& c = *static_cast<Connection*>(r.key);
        if (r.output) {
          c.send_ready();
        }
        if (r.input) {
          c.read_ready(now);
        }
        serve(c, now);
      }
    }
    if (now >= next_sweep_ || stopping_) {
      next_sweep_ = now + sweep_interval;
      sweep(now);
    }
  }

  // Until the next sweep, or a command that its arrival makes whole.
  int wait_ms() const {
    Clock::time_point until = next_sweep_;
    for (const Connection* c : settling_) {
      until = std::min(until, c->next_deadline(shared_.limits.idle_timeout));
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1000));
  }

  // Answers what has arrived, sends what is owed, and closes the connection if it has ended.
  void serve(Connection& c, Clock::time_point now) {
    // Commands that arrived together are answered one after the other, as long as the socket
    // takes the answers.
    while (!c.terminates() && c.answer_next(shared_.state, now)) {
      c.send_ready();
      if (c.owes()) {
        break;
      }
    }
    const bool ended = c.ended(shared_.limits.idle_timeout, now);
    if (c.terminates() && (ended || !c.owes())) {
      stop_server();
    }
    if (ended) {
      close_connection(c);
      return;
    }
    const unsigned interest = (c.wants_input() ? Poller::readable : Poller::none) |
                              (c.owes() ? Poller::writable : Poller::none);
    if (interest != interests_[&c]) {
      interests_[&c] = interest;
      poller_->change(c.fd(), interest, &c);
    }
    // A command framed by its arrival needs a turn when it becomes whole.
    const bool settling = !c.owes() && c.next_deadline(shared_.limits.idle_timeout) < next_sweep_;
    const auto found = std::find(settling_.begin(), settling_.end(), &c);
    if (settling && found == settling_.end()) {
      settling_.push_back(&c);
    } else if (!settling && found != settling_.end()) {
      settling_.erase(found);
    }
  }

  // Every connection once in a while, for what happens by time alone.
  void sweep(Clock::time_point now) {
    std::vector<Connection*> all;
    for (auto& [fd, connection] : connections_) {
      all.push_back(connection.get());
    }
    for (Connection* c : all) {
      serve(*c, now);
    }
  }

  void close_connection(Connection& c) {
    poller_->remove(c.fd());
    interests_.erase(&c);
    settling_.erase(std::remove(settling_.begin(), settling_.end(), &c), settling_.end());
    --shared_.state.clients;
    connections_.erase(c.fd());
  }

  void add_connection(int fd, Clock::time_point now) {
    auto connection = std::make_unique<Connection>(fd, shared_.limits.settle, now);
    Connection* c = connection.get();
    if (!poller_->add(fd, Poller::readable, c)) {
      --shared_.state.clients;
      return;
    }
    interests_[c] = Poller::readable;
    connections_[fd] = std::move(connection);
    if (stopping_) {
      c->begin_farewell(drain_time);
    }
  }

  void take_handed(Clock::time_point now) {
    handed_.drain();
    std::vector<int> fds;
    {
      const std::lock_guard<std::mutex> lock(handed_lock_);
      fds.swap(handed_fds_);
    }
    for (const int fd : fds) {
      add_connection(fd, now);
    }
  }

  void accept_clients(Clock::time_point now) {
    if (now < accept_resumes_ || stopping_) {
      return;
    }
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
      if (shared_.state.clients.load() >= shared_.limits.max_clients) {
        close(fd);
        continue;
      }
      ++shared_.state.clients;
      EventLoop* to = loops_[next_loop_++ % loops_.size()];
      if (to == this) {
        add_connection(fd, now);
      } else {
        to->hand(fd);
      }
    }
  }

  void stop_server() {
    if (!shared_.stopping.exchange(true)) {
      shared_.stop_all.wake();
    }
  }

  void stop(Clock::time_point now) {
    if (stopping_) {
      return;
    }
    stopping_ = true;
    stop_deadline_ = now + farewell_time;
    // They stay readable from now on: watched still, they would wake the loop at once each turn.
    poller_->remove(shared_.stop_fd);
    poller_->remove(shared_.stop_all.fd());
    if (listener_ >= 0) {
      poller_->remove(listener_);
    }
    for (auto& [fd, connection] : connections_) {
      connection->begin_farewell(drain_time);
    }
  }

  Shared& shared_;
  int listener_;
  std::unique_ptr<Poller> poller_ = make_poller();
  std::vector<Poller::Ready> ready_;
  std::unordered_map<int, std::unique_ptr<Connection>> connections_;
  std::unordered_map<const Connection*, unsigned> interests_;
  std::vector<Connection*> settling_;
  std::vector<EventLoop*> loops_;
  std::size_t next_loop_ = 0;
  Wakeup handed_;
  std::mutex handed_lock_;
  std::vector<int> handed_fds_;
  SpareDescriptor spare_;
  char stop_key_ = 0, handed_key_ = 0, listener_key_ = 0;
  bool stopping_ = false;
  Clock::time_point stop_deadline_{};
  Clock::time_point accept_resumes_{};
  Clock::time_point next_sweep_{};
};

}  // namespace

void serve(int listener, int stop_fd, const LoopLimits& limits) {
  Shared shared(limits, stop_fd);
  const std::size_t count = std::max<std::size_t>(1, limits.threads);
  std::vector<std::unique_ptr<EventLoop>> loops;
  std::vector<EventLoop*> all;
  for (std::size_t i = 0; i < count; ++i) {
    loops.push_back(std::make_unique<EventLoop>(shared, i == 0 ? listener : -1));
    all.push_back(loops.back().get());
  }
  loops.front()->deal_to(all);
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < count; ++i) {
    threads.emplace_back([loop = loops[i].get()] { loop->run(); });
  }
  loops.front()->run();
  for (std::thread& thread : threads) {
    thread.join();
  }
}
