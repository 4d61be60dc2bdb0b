// The pollers: poll everywhere, epoll where Linux has it.
#include "server/poller.h"

#include <poll.h>

#include <cerrno>
#include <unordered_map>

#ifdef __linux__
#include <sys/epoll.h>
#include <unistd.h>
#endif

namespace {

// Keeps the descriptors in one dense array, as poll() takes them. Slot i of fds_ and of keys_
// belongs to the same descriptor, and index_ maps a descriptor to its slot, so a change to one of
// the three must keep the others in step.
class PollPoller : public Poller {
 public:
  bool add(int fd, unsigned interest, void* key) override {
    // The size before the push is the new entry's slot. A descriptor must not be added twice, or
    // its first slot would stay behind with no index to it.
    index_[fd] = fds_.size();
    fds_.push_back({fd, events(interest), 0});
    keys_.push_back(key);
    return true;
  }

  void change(int fd, unsigned interest, void* key) override {
    // at() throws for a descriptor that is not watched, where remove() just returns.
    const std::size_t at = index_.at(fd);
    fds_[at].events = events(interest);
    keys_[at] = key;
  }

  void remove(int fd) override {
    const auto found = index_.find(fd);
    if (found == index_.end()) {
      return;
    }
    const std::size_t at = found->second;
    index_.erase(found);
    // The last entry fills the gap: with 5, 6 and 7 in slots 0 to 2, removing 5 moves 7 to slot 0
    // and sets index_[7] to 0. The last slot must skip this, or its erased descriptor would go
    // back into index_.
    if (at + 1 != fds_.size()) {
      fds_[at] = fds_.back();
      keys_[at] = keys_.back();
      index_[fds_[at].fd] = at;
    }
    fds_.pop_back();
    keys_.pop_back();
  }

  void wait(int timeout_ms, std::vector<Ready>& ready) override {
    ready.clear();
    // A timeout and a failure, such as a signal's EINTR, look the same to the caller: `ready`
    // stays empty.
    if (poll(fds_.data(), fds_.size(), timeout_ms) <= 0) {
      return;
    }
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      const short got = fds_[i].revents;
      if (got != 0) {
        // poll reports POLLHUP and POLLERR unasked, so even a descriptor watched for none can come
        // back as input.
        ready.push_back(
            {keys_[i], (got & (POLLIN | POLLHUP | POLLERR)) != 0, (got & POLLOUT) != 0});
      }
    }
  }

 private:
  static short events(unsigned interest) {
    return static_cast<short>(((interest & readable) != 0 ? POLLIN : 0) |
                              ((interest & writable) != 0 ? POLLOUT : 0));
  }

  std::vector<pollfd> fds_;
  std::vector<void*> keys_;
  std::unordered_map<int, std::size_t> index_;
};

#ifdef __linux__

// The kernel holds the watched set and each key, so this object owns just the epoll descriptor. It
// cannot be copied, as two destructors would close the same one.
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

  bool add(int fd, unsigned interest, void* key) override {
    epoll_event event = of(interest, key);
    return epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event) == 0;
  }

  void change(int fd, unsigned interest, void* key) override {
    epoll_event event = of(interest, key);
    epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
  }

  void remove(int fd) override { epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr); }

  void wait(int timeout_ms, std::vector<Ready>& ready) override {
    ready.clear();
    // A failure gives -1 and the loop does not run. Descriptors beyond max_events are not lost:
    // without EPOLLET they are reported again while they stay ready.
    const int count = epoll_wait(epoll_, events_, max_events, timeout_ms);
    for (int i = 0; i < count; ++i) {
      const unsigned got = events_[i].events;
      ready.push_back({events_[i].data.ptr, (got & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0,
                       (got & EPOLLOUT) != 0});
    }
  }

 private:
  static constexpr int max_events = 256;

  static epoll_event of(unsigned interest, void* key) {
    epoll_event event{};
    event.events =
        ((interest & readable) != 0 ? EPOLLIN : 0U) | ((interest & writable) != 0 ? EPOLLOUT : 0U);
    event.data.ptr = key;
    return event;
  }

  int epoll_;
  epoll_event events_[max_events];
};

#endif

}  // namespace

std::unique_ptr<Poller> make_poll_poller() {
  return std::make_unique<PollPoller>();
}

std::unique_ptr<Poller> make_poller() {
#ifdef __linux__
  auto epoll = std::make_unique<EpollPoller>();
  if (epoll->valid()) {
    return epoll;
  }
#endif
  return make_poll_poller();
}
