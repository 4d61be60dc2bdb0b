// Standard input read by a thread of its own, in text mode as the C library reads it, and handed
// to the loop's thread through a buffer; the wakeup tells the loop's wait that some has come.
#include "net/watched_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "net/wakeup.h"

namespace net {

struct WatchedInput::Reader {
  Wakeup wakeup;
  std::mutex lock;
  std::string bytes;  // read, not taken yet
  bool ended = false;

  void read_all() {
    char buffer[4096];
    for (;;) {
      // A console gives a line at a time; a pipe or file as much as it has.
      const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
      {
        const std::lock_guard<std::mutex> held(lock);
        bytes.append(buffer, got);
        ended = got == 0;
      }
      wakeup.wake();
      if (got == 0) {
        return;
      }
    }
  }
};

namespace {

// One reader a process, whatever reads through it: two threads reading standard input would
// split its lines between them. Its thread is left to block in its read when the client ends:
// nothing waits for it, and the process's end takes it.
WatchedInput::Reader& the_reader() {
  static WatchedInput::Reader* const reader = [] {
    auto* made = new WatchedInput::Reader;
    std::thread([made] { made->read_all(); }).detach();
    return made;
  }();
  return *reader;
}

}  // namespace

WatchedInput::WatchedInput() = default;
WatchedInput::~WatchedInput() = default;

SOCKET WatchedInput::handle() const {
  return the_reader().wakeup.handle();
}

std::optional<std::size_t> WatchedInput::read_now(char* into, std::size_t room) {
  Reader& r = the_reader();
  const std::lock_guard<std::mutex> held(r.lock);
  r.wakeup.drain();
  if (r.bytes.empty()) {
    if (r.ended) {
      return 0;
    }
    return std::nullopt;
  }
  const std::size_t taken = std::min(room, r.bytes.size());
  std::memcpy(into, r.bytes.data(), taken);
  r.bytes.erase(0, taken);
  if (!r.bytes.empty() || r.ended) {
    r.wakeup.wake();  // more is there for the next wait to find
  }
  return taken;
}

void WatchedInput::give_back(std::size_t) {}

}  // namespace net
