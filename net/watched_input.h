// Standard input as one of the handles a wait watches beside the sockets: its own descriptor on
// POSIX; on Windows, where select takes sockets alone and cannot wait on a console or a pipe, a
// thread that reads it and wakes the wait through a wakeup.
#pragma once

#include <cstddef>
#include <optional>

#include "net/platform.h"

namespace net {

class WatchedInput {
 public:
  WatchedInput() = default;
  WatchedInput(const WatchedInput&) = delete;
  WatchedInput& operator=(const WatchedInput&) = delete;

  // What a wait watches: readable once input has come, or has ended.
  SOCKET handle() const;
  // Reads at most `room` bytes of what has come, without a wait: the count, 0 once input has
  // ended; nothing when none has come yet.
  std::optional<std::size_t> read_now(char* into, std::size_t room);
  // Gives back the last `unread` bytes read, where standard input can seek, so that what reads
  // it next starts after the last line taken.
  void give_back(std::size_t unread);

  struct Reader;  // Windows' thread and what it has read
};

}  // namespace net
