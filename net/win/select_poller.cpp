// Waiting on many sockets with select, Winsock's one way: every socket watched is in the sets of
// every wait, up to the set's size.
#include <thread>
#include <unordered_map>

#include "net/poller.h"

namespace net {

namespace {

// Keeps the watched sockets packed in a vector, with a map from each handle to its slot, so that
// watch and forget need no search. Both must change together, or a later forget would remove the
// wrong socket. wait builds its sets anew from the vector each time, because select overwrites
// them with the sockets that are ready, and then reports those by token.
class SelectPoller : public Poller {
 public:
  bool watch(SOCKET handle, unsigned interest, std::size_t token) override {
    const auto found = slot_of_.find(handle);
    if (found != slot_of_.end()) {
      watched_[found->second] = {handle, interest, token};
      return true;
    }
    // Only a new handle meets the limit; one already watched was updated above. Winsock's FD_SET
    // silently drops a socket that finds the set full.
    if (watched_.size() >= poller_capacity()) {
      return false;
    }
    slot_of_[handle] = watched_.size();
    watched_.push_back({handle, interest, token});
    return true;
  }

  void forget(SOCKET handle) override {
    const auto found = slot_of_.find(handle);
    if (found == slot_of_.end()) {
      return;
    }
    const std::size_t slot = found->second;
    slot_of_.erase(found);
    // The last entry fills the gap: of three, forgetting slot 0 moves slot 2 there and maps its
    // handle to 0. When the forgotten entry is itself the last, this is skipped, as it would put
    // the erased handle back in the map.
    if (slot + 1 != watched_.size()) {
      watched_[slot] = watched_.back();
      slot_of_[watched_[slot].handle] = slot;
    }
    watched_.pop_back();
  }

  Waited wait(Limit limit, std::vector<Ready>& ready) override {
    ready.clear();
    if (watched_.empty()) {
      // select takes no empty sets on Windows.
      if (limit) {
        std::this_thread::sleep_for(*limit);
      }
      return Waited::timed_out;
    }
    fd_set reads, writes, errors;
    FD_ZERO(&reads);
    FD_ZERO(&writes);
    FD_ZERO(&errors);
    for (const Watched& watched : watched_) {
      if ((watched.interest & readable) != 0) {
        FD_SET(watched.handle, &reads);
      }
      if ((watched.interest & (writable | connecting)) != 0) {
        FD_SET(watched.handle, &writes);
      }
      if ((watched.interest & connecting) != 0) {
        FD_SET(watched.handle, &errors);  // where Winsock says that a connection failed
      }
    }
    timeval time{};
    if (limit) {
      time.tv_sec = static_cast<long>(limit->count() / 1000000);
      time.tv_usec = static_cast<long>(limit->count() % 1000000);
    }
    const int count = select(0, &reads, &writes, &errors, limit ? &time : nullptr);
    if (count == 0) {
      return Waited::timed_out;
    }
    if (count < 0) {
      return Waited::interrupted;
    }
    for (const Watched& watched : watched_) {
      // A failed connect counts as both input and output.
      const bool input = FD_ISSET(watched.handle, &reads) || FD_ISSET(watched.handle, &errors);
      const bool output = FD_ISSET(watched.handle, &writes) || FD_ISSET(watched.handle, &errors);
      if (input || output) {
        ready.push_back({watched.token, input, output});
      }
    }
    return Waited::ready;
  }

 private:
  struct Watched {
    SOCKET handle;
    unsigned interest;
    std::size_t token;
  };
  std::vector<Watched> watched_;
  std::unordered_map<SOCKET, std::size_t> slot_of_;
};

}  // namespace

std::unique_ptr<Poller> make_poller() {
  return std::make_unique<SelectPoller>();
}

// On Winsock this is the number of sockets a set holds, not a bound on handle values.
std::size_t poller_capacity() {
  return FD_SETSIZE;
}

}  // namespace net
