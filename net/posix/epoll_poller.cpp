// Waiting on many descriptors with epoll, whose cost each turn grows with the descriptors that
// are ready, not with all of them: the system's best on Linux, with poll where epoll cannot be
// had.
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "net/poller.h"
#include "net/posix/signals_in_waits.h"

namespace net {

namespace {

class EpollPoller : public Poller {
 public:
  EpollPoller() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}
  ~EpollPoller() override {
    if (epoll_ >= 0) {
      close(epoll_);
    }
  }
  EpollPoller(const EpollPoller&) = delete;
  EpollPoller& operator=(const EpollPoller&) = delete;

  bool valid() const { return epoll_ >= 0; }

  // A descriptor closed without being forgotten has left epoll by itself: its number, given
  // again, is added afresh.
  bool watch(SOCKET handle, unsigned interest, std::size_t token) override {
    epoll_event event{};
    event.events = ((interest & readable) != 0 ? EPOLLIN : 0U) |
                   ((interest & (writable | connecting)) != 0 ? EPOLLOUT : 0U);
    event.data.u64 = token;
    const auto index = static_cast<std::size_t>(handle);
    if (index >= added_.size()) {
      added_.resize(index + 1);
    }
    if (added_[index] && epoll_ctl(epoll_, EPOLL_CTL_MOD, handle, &event) == 0) {
      return true;
    }
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, handle, &event) != 0) {
      return false;
    }
    added_[index] = true;
    return true;
  }

  void forget(SOCKET handle) override {
    const auto index = static_cast<std::size_t>(handle);
    if (index < added_.size() && added_[index]) {
      epoll_ctl(epoll_, EPOLL_CTL_DEL, handle, nullptr);
      added_[index] = false;
    }
  }

  Waited wait(Limit limit, std::vector<Ready>& ready) override {
    ready.clear();
    // Rounded up: a wait cut short of its deadline would only come back to wait again.
    const int milliseconds = limit ? static_cast<int>((limit->count() + 999) / 1000) : -1;
    const int count = epoll_pwait(epoll_, events_, max_events, milliseconds, signals_in_waits());
    if (count < 0) {
      return last_call_interrupted() ? Waited::interrupted : Waited::ready;
    }
    for (int i = 0; i < count; ++i) {
      const unsigned got = events_[i].events;
      ready.push_back({static_cast<std::size_t>(events_[i].data.u64),
                       (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0, (got & EPOLLOUT) != 0});
    }
    return count == 0 ? Waited::timed_out : Waited::ready;
  }

 private:
  static constexpr int max_events = 256;

  int epoll_;
  std::vector<bool> added_;  // by descriptor number
  epoll_event events_[max_events];
};

}  // namespace

std::unique_ptr<Poller> make_poller() {
  auto epoll = std::make_unique<EpollPoller>();
  if (epoll->valid()) {
    return epoll;
  }
  return make_poll_poller();
}

std::size_t poller_capacity() {
  return SIZE_MAX;
}

}  // namespace net
