// Standard input watched by its descriptor.
#include "net/watched_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace net {

SOCKET WatchedInput::handle() const {
  return STDIN_FILENO;
}

// A look with no wait first: the descriptor is shared with whatever started the client, and made
// non-blocking it would stay so after the client has gone.
std::optional<std::size_t> WatchedInput::read_now(char* into, std::size_t room) {
  pollfd watched{STDIN_FILENO, POLLIN, 0};
  int ready;
  do {
    ready = poll(&watched, 1, 0);
  } while (ready < 0 && errno == EINTR);
  if (ready == 0) {
    return std::nullopt;
  }
  ssize_t got;
  do {
    got = ::read(STDIN_FILENO, into, room);
  } while (got < 0 && errno == EINTR);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    return std::nullopt;
  }
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

void WatchedInput::give_back(std::size_t unread) {
  if (unread > 0) {
    // Fails, harmlessly, where standard input cannot seek: a pipe, a terminal.
    static_cast<void>(::lseek(STDIN_FILENO, -static_cast<off_t>(unread), SEEK_CUR));
  }
}

}  // namespace net
