// Waiting on many descriptors with poll: one entry each, kept from wait to wait.
#include <poll.h>

#include <unordered_map>

#include "net/poller.h"
#include "net/posix/signals_in_waits.h"

namespace net {

namespace {

// Three containers are kept in step: fds_ is the array handed to ppoll, tokens_ holds the caller's
// token at the same position, and index_ maps a handle to that position. watch() adds or updates
// an entry, forget() removes one, and wait() scans the array and reports the token of each
// descriptor with events. Interest lasts from wait to wait until watch() or forget() changes it.
class PollPoller : public Poller {
 public:
  bool watch(SOCKET handle, unsigned interest, std::size_t token) override {
    const auto found = index_.find(handle);
    if (found != index_.end()) {
      fds_[found->second].events = events(interest);
      tokens_[found->second] = token;
      return true;
    }
    index_[handle] = fds_.size();
    fds_.push_back({handle, events(interest), 0});
    tokens_.push_back(token);
    return true;
  }

  void forget(SOCKET handle) override {
    const auto found = index_.find(handle);
    if (found == index_.end()) {
      return;
    }
    const std::size_t at = found->second;
    index_.erase(found);
    // The last entry fills the gap. With handles 5, 7, 9 at positions 0, 1, 2, forgetting 5 moves
    // 9 to position 0 and sets index_[9] to 0. If the entry is itself the last, this must be
    // skipped, or index_ would take the forgotten handle back.
    if (at + 1 != fds_.size()) {
      fds_[at] = fds_.back();
      tokens_[at] = tokens_.back();
      index_[fds_[at].fd] = at;
    }
    fds_.pop_back();
    tokens_.pop_back();
  }

  Waited wait(Limit limit, std::vector<Ready>& ready) override {
    ready.clear();
    timespec time{};
    if (limit) {
      // 1,500,000 microseconds become 1 second and 500,000,000 nanoseconds.
      time.tv_sec = static_cast<time_t>(limit->count() / 1000000);
      time.tv_nsec = static_cast<long>(limit->count() % 1000000) * 1000;
    }
    const int count = ppoll(fds_.data(), fds_.size(), limit ? &time : nullptr, signals_in_waits());
    if (count < 0) {
      return last_call_interrupted() ? Waited::interrupted : Waited::ready;
    }
    for (std::size_t i = 0; i < fds_.size(); ++i) {
      const short got = fds_[i].revents;
      if (got != 0) {
        ready.push_back(
            {tokens_[i], (got & (POLLIN | POLLHUP | POLLERR)) != 0, (got & POLLOUT) != 0});
      }
    }
    return count == 0 ? Waited::timed_out : Waited::ready;
  }

 private:
  // A connection made or failed in the background shows as writable, or as an error or hang-up,
  // which poll always reports.
  static short events(unsigned interest) {
    return static_cast<short>(((interest & readable) != 0 ? POLLIN : 0) |
                              ((interest & (writable | connecting)) != 0 ? POLLOUT : 0));
  }

  std::vector<pollfd> fds_;
  std::vector<std::size_t> tokens_;
  std::unordered_map<SOCKET, std::size_t> index_;
};

}  // namespace

std::unique_ptr<Poller> make_poll_poller() {
  return std::make_unique<PollPoller>();
}

}  // namespace net
