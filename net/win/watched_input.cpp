// Standard input read by a thread of its own, in text mode as the C library reads it, and handed
// to the loop's thread through a buffer; the wakeup tells the loop's wait that some has come.
#include "net/watched_input.h"

#include <io.h>
#include <algorithm>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "net/wakeup.h"

namespace net {

// The wakeup is readable exactly while something is there to take, or input has ended: both
// sides change it under the lock.
struct WatchedInput::Reader {
  Wakeup wakeup;
  std::mutex lock;
  std::string bytes;      // read
  std::size_t taken = 0;  // of them, by the loop
  bool ended = false;

  bool nothing_to_take() const { return taken == bytes.size() && !ended; }

  void read_all() {
    std::string buffer(64 * 1024, '\0');
    for (;;) {
      // The descriptor's own read, in text mode: a console gives a line at a time, a pipe or a
      // file what it has, where the stream's read would wait to fill the buffer.
      const int read = _read(_fileno(stdin), &buffer[0], static_cast<unsigned>(buffer.size()));
      const std::size_t got = read > 0 ? static_cast<std::size_t>(read) : 0;
      const std::lock_guard<std::mutex> held(lock);
      const bool woken = !nothing_to_take();
      bytes.append(buffer, 0, got);
      ended = got == 0;
      if (!woken) {
        wakeup.wake();
      }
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

SOCKET WatchedInput::handle() const {
  return the_reader().wakeup.handle();
}

std::optional<std::size_t> WatchedInput::read_now(char* into, std::size_t room) {
  Reader& r = the_reader();
  const std::lock_guard<std::mutex> held(r.lock);
  const std::size_t left = r.bytes.size() - r.taken;
  if (left == 0) {
    if (r.ended) {
      return 0;
    }
    return std::nullopt;
  }
  const std::size_t given = std::min(room, left);
  std::memcpy(into, r.bytes.data() + r.taken, given);
  r.taken += given;
  if (r.taken == r.bytes.size()) {
    r.bytes.clear();
    r.taken = 0;
  } else if (r.taken > r.bytes.size() / 2) {
    r.bytes.erase(0, r.taken);  // now and then, so that taking stays linear
    r.taken = 0;
  }
  if (r.nothing_to_take()) {
    r.wakeup.drain();
  }
  return given;
}

void WatchedInput::give_back(std::size_t) {}

}  // namespace net
