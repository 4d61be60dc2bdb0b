// Event loops on several threads, each with its own connections, which never move. The first
// loop accepts and deals the new connections out in turn. Each connection is strictly in turn:
// it is read only while it owes no answer and no command of it waits, so a slow reader holds up
// nobody but itself, and its unsent answers are all it costs. Each turn of a connection has a
// budget; one whose budget ran out has its next turn after the others'. What happens by time
// alone (a command framed by arrival becoming whole, an idle connection, the end of a farewell)
// is kept in a timer set and dispatched when due.
#include "server/event_loop.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>

#include "net/alarm.h"
#include "net/poller.h"
#include "net/wakeup.h"
#include "server/commands.h"
#include "server/connection.h"

namespace {

using Poller = net::Poller;

// The poller gives back a number with each descriptor; here it is the address of what the
// descriptor is for.
std::size_t token_of(void* key) {
  return reinterpret_cast<std::uintptr_t>(key);
}
void* key_of(std::size_t token) {
  // The number is an address that token_of gave, back unchanged.
  // NOLINTNEXTLINE(performance-no-int-to-ptr)
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(token));
}

// -1: as long as it takes.
net::Limit limit_of(int milliseconds) {
  return milliseconds < 0 ? net::Limit() : net::Limit(std::chrono::milliseconds(milliseconds));
}

using Clock = std::chrono::steady_clock;

// How long the answers owed when the server stops may take to go out, and how long a
// connection's input is then read and dropped after its sending side is shut.
constexpr auto farewell_time = std::chrono::seconds(5);
constexpr auto drain_time = std::chrono::milliseconds(500);
// How long accepting rests after a failure that is not for lack of descriptors.
constexpr auto accept_rest = std::chrono::milliseconds(100);
// How long a connection past the limit waits for a slot to free, and how often it looks.
constexpr auto over_limit_grace = std::chrono::milliseconds(250);
constexpr auto over_limit_poll = std::chrono::milliseconds(5);
constexpr std::size_t most_held_over_limit = 64;

// The standard three, the listener, the stop pipe and the pipe that stops every loop; each loop
// has its poller, its alarm and the pipe that hands it connections; the first a spare descriptor.
constexpr std::size_t fixed_descriptors = 3 + 1 + 2 + 2 + 1;
constexpr std::size_t descriptors_per_loop = 1 + 1 + 2;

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

  bool valid() const { return fd_ >= 0; }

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

}  // namespace

// What the loops share: the server's state, the count of connections, and the stop.
struct Shared {
  Shared(const LoopLimits& loop_limits, int stop) : limits(loop_limits), stop_fd(stop) {}

  ServerState state;
  LoopLimits limits;
  int stop_fd;
  std::atomic<bool> stopping{false};
  net::Wakeup stop_all;  // written once when a command stops the server
};

class EventLoop {
 public:
  EventLoop(Shared& shared, int listener) : shared_(shared), listener_(listener) {
    if (!handed_.valid() || (listener_ >= 0 && !spare_->valid())) {
      return;
    }
    made_ =
        poller_->watch(shared_.stop_fd, Poller::readable, token_of(&stop_key_)) &&
        poller_->watch(shared_.stop_all.handle(), Poller::readable, token_of(&stop_key_)) &&
        poller_->watch(handed_.handle(), Poller::readable, token_of(&handed_key_)) &&
        (alarm_.fd() < 0 || poller_->watch(alarm_.fd(), Poller::readable, token_of(&alarm_key_))) &&
        (listener_ < 0 || poller_->watch(listener_, Poller::readable, token_of(&listener_key_)));
  }

  // False when the loop lacks a descriptor it needs.
  bool made() const { return made_; }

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
    while (!(stopping_ && (clients_.empty() || Clock::now() >= stop_deadline_))) {
      turn();
    }
    for (auto& [id, client] : clients_) {
      poller_->forget(client->connection.fd());
      --shared_.state.clients;
    }
  }

 private:
  // A connection with what the loop keeps of it.
  struct Client {
    Client(std::uint64_t client_id, int fd, std::chrono::milliseconds settle, Clock::time_point now)
        : id(client_id), connection(fd, settle, now) {}

    std::uint64_t id;  // never used again, unlike a descriptor's number
    ClientConnection connection;
    unsigned interest = Poller::readable;
    std::optional<Clock::time_point> timer;
  };

  void turn() {
    poller_->wait(limit_of(runnable_.empty() ? alarm_.wait_ms() : 0), ready_);
    const Clock::time_point now = Clock::now();
    for (const Poller::Ready& r : ready_) {
      if (key_of(r.token) == &alarm_key_) {
        alarm_.silence();
      } else if (key_of(r.token) == &stop_key_) {
        stop(now);
      } else if (key_of(r.token) == &handed_key_) {
        take_handed(now);
      } else if (key_of(r.token) == &listener_key_) {
        accept_clients(now);
      } else {
        Client& client = *static_cast<Client*>(key_of(r.token));
        if (r.input) {
          client.connection.read_ready(now);
        }
        serve(client, now);
      }
    }
    // Connections whose budget ran out last turn have their next after everyone else's.
    std::vector<std::uint64_t> runnable;
    runnable.swap(runnable_);
    for (const std::uint64_t id : runnable) {
      if (Client* client = find(id)) {
        serve(*client, now);
      }
    }
    dispatch_due(now);
    place_or_close_over_limit(now);
    alarm_.set(next_due());
  }

  void dispatch_due(Clock::time_point now) {
    if (!listening_ && now >= accept_resumes_ && !stopping_) {
      listening_ = poller_->watch(listener_, Poller::readable, token_of(&listener_key_));
    }
    // Those due now, taken out first: a turn that sets a timer due at once has it next turn.
    std::vector<std::uint64_t> due;
    while (!timers_.empty() && timers_.begin()->first <= now) {
      due.push_back(timers_.begin()->second);
      timers_.erase(timers_.begin());
    }
    for (const std::uint64_t id : due) {
      if (Client* client = find(id)) {
        client->timer.reset();
        serve(*client, now);
      }
    }
  }

  // The next timer, or the end of the farewell, or when accepting resumes; nothing when none.
  std::optional<Clock::time_point> next_due() const {
    std::optional<Clock::time_point> until;
    const auto sooner = [&](Clock::time_point t) { until = until ? std::min(*until, t) : t; };
    if (!timers_.empty()) {
      sooner(timers_.begin()->first);
    }
    if (stopping_) {
      sooner(stop_deadline_);
    }
    if (!listening_ && !stopping_) {
      sooner(accept_resumes_);
    }
    for (const auto& held : over_limit_) {
      sooner(std::min(held.second, Clock::now() + over_limit_poll));
    }
    return until;
  }

  Client* find(std::uint64_t id) const {
    const auto found = clients_.find(id);
    return found == clients_.end() ? nullptr : found->second.get();
  }

  // A turn of the connection: what has arrived is answered, what is owed sent, and the
  // connection closed if it has ended; else the loop learns what it waits for next.
  void serve(Client& client, Clock::time_point now) {
    ClientConnection& c = client.connection;
    c.take_turn(shared_.state, now);
    const bool ended = c.ended(shared_.limits.idle_timeout, now);
    if (c.terminates() && (ended || !c.owes())) {
      stop_server();
    }
    if (ended) {
      close_client(client);
      return;
    }
    const unsigned interest = (c.wants_input() ? Poller::readable : Poller::none) |
                              (c.owes() ? Poller::writable : Poller::none);
    if (interest != client.interest) {
      client.interest = interest;
      poller_->watch(c.fd(), interest, token_of(&client));
    }
    set_timer(client, c.next_deadline(shared_.limits.idle_timeout));
    if (c.has_backlog()) {
      runnable_.push_back(client.id);
    }
  }

  // A deadline that only moved later, as an idle one does with every command, keeps the earlier
  // timer: it comes due early, and the turn it brings sets the next. So a busy connection costs
  // the timer set nothing per command.
  void set_timer(Client& client, Clock::time_point deadline) {
    if (client.timer && *client.timer <= deadline) {
      return;
    }
    if (client.timer) {
      timers_.erase({*client.timer, client.id});
    }
    client.timer = deadline;
    timers_.insert({deadline, client.id});
  }

  void close_client(Client& client) {
    poller_->forget(client.connection.fd());
    if (client.timer) {
      timers_.erase({*client.timer, client.id});
    }
    --shared_.state.clients;
    clients_.erase(client.id);  // runnable_ may still name it; find() then finds nothing
  }

  void add_connection(int fd, Clock::time_point now) {
    const std::uint64_t id = next_id_++;
    auto client = std::make_unique<Client>(id, fd, shared_.limits.settle, now);
    Client& added = *client;
    if (!poller_->watch(fd, Poller::readable, token_of(&added))) {
      --shared_.state.clients;
      return;  // closed by the connection
    }
    clients_.emplace(id, std::move(client));
    if (stopping_) {
      added.connection.begin_farewell(drain_time);
    }
    set_timer(added, added.connection.next_deadline(shared_.limits.idle_timeout));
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
    if (stopping_) {
      return;
    }
    for (;;) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        const bool out_of_descriptors = errno == EMFILE || errno == ENFILE;
        if (out_of_descriptors && spare_->turn_away(listener_)) {
          continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
          // Not watched meanwhile: a listener that stays readable would wake the loop at once.
          poller_->forget(listener_);
          listening_ = false;
          accept_resumes_ = now + accept_rest;
        }
        return;
      }
      if (shared_.state.clients.load() >= shared_.limits.max_clients) {
        hold_over_limit(fd, now);
        continue;
      }
      place(fd, now);
    }
  }

  void place(int fd, Clock::time_point now) {
    ++shared_.state.clients;
    EventLoop* to = loops_[next_loop_++ % loops_.size()];
    if (to == this) {
      add_connection(fd, now);
    } else {
      to->hand(fd);
    }
  }

  // A connection past the limit may have come just as a client closed, before the loop that
  // serves that client has taken its close: it waits a moment, unread, for a slot to free, and
  // is closed only if none does.
  void hold_over_limit(int fd, Clock::time_point now) {
    if (over_limit_.size() >= most_held_over_limit) {
      close(fd);
      return;
    }
    over_limit_.emplace_back(fd, now + over_limit_grace);
  }

  void place_or_close_over_limit(Clock::time_point now) {
    std::size_t kept = 0;
    for (const auto& [fd, until] : over_limit_) {
      if (!stopping_ && shared_.state.clients.load() < shared_.limits.max_clients) {
        place(fd, now);
      } else if (stopping_ || now >= until) {
        close(fd);
      } else {
        over_limit_[kept++] = {fd, until};
      }
    }
    over_limit_.resize(kept);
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
    poller_->forget(shared_.stop_fd);
    poller_->forget(shared_.stop_all.handle());
    if (listener_ >= 0 && listening_) {
      poller_->forget(listener_);
      listening_ = false;
    }
    std::vector<Client*> all;
    for (auto& [id, client] : clients_) {
      all.push_back(client.get());
    }
    for (Client* client : all) {
      client->connection.begin_farewell(drain_time);
      serve(*client, now);
    }
  }

  Shared& shared_;
  int listener_;
  bool listening_ = true;  // the listener is watched, if there is one
  std::unique_ptr<Poller> poller_ = net::make_poller();
  std::vector<Poller::Ready> ready_;
  std::unordered_map<std::uint64_t, std::unique_ptr<Client>> clients_;
  std::uint64_t next_id_ = 0;
  std::set<std::pair<Clock::time_point, std::uint64_t>> timers_;
  std::vector<std::uint64_t> runnable_;
  std::vector<EventLoop*> loops_;
  std::size_t next_loop_ = 0;
  net::Wakeup handed_;
  std::mutex handed_lock_;
  std::vector<int> handed_fds_;
  std::vector<std::pair<int, Clock::time_point>> over_limit_;  // unread, each until its time
  std::unique_ptr<SpareDescriptor> spare_ =
      listener_ >= 0 ? std::make_unique<SpareDescriptor>() : nullptr;
  net::Alarm alarm_;
  char stop_key_ = 0, handed_key_ = 0, listener_key_ = 0, alarm_key_ = 0;
  bool made_ = false;
  bool stopping_ = false;
  Clock::time_point stop_deadline_{};
  Clock::time_point accept_resumes_{};
};

std::size_t descriptors_besides_connections(std::size_t threads) {
  return fixed_descriptors + std::max<std::size_t>(1, threads) * descriptors_per_loop;
}

Server::Server(int listener, int stop_fd, const LoopLimits& limits)
    : shared_(std::make_unique<Shared>(limits, stop_fd)) {
  if (!shared_->stop_all.valid()) {
    failure_ = std::string("cannot make the pipe that stops the loops: ") + std::strerror(errno);
    return;
  }
  const std::size_t count = std::max<std::size_t>(1, limits.threads);
  std::vector<EventLoop*> all;
  for (std::size_t i = 0; i < count; ++i) {
    loops_.push_back(std::make_unique<EventLoop>(*shared_, i == 0 ? listener : -1));
    if (!loops_.back()->made()) {
      failure_ = "cannot make event loop " + std::to_string(i + 1) + " of " +
                 std::to_string(count) + ": " + std::strerror(errno);
      return;
    }
    all.push_back(loops_.back().get());
  }
  loops_.front()->deal_to(all);
}

Server::~Server() = default;

void Server::run() {
  if (!failure_.empty()) {
    return;
  }
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < loops_.size(); ++i) {
    threads.emplace_back([loop = loops_[i].get()] { loop->run(); });
  }
  loops_.front()->run();
  for (std::thread& thread : threads) {
    thread.join();
  }
}

bool serve(int listener, int stop_fd, const LoopLimits& limits) {
  Server server(listener, stop_fd, limits);
  server.run();
  return server.failure().empty();
}
