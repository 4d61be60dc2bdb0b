// The system's best poller where there is no epoll: poll.
#include <cstdint>

#include "net/poller.h"

namespace net {

std::unique_ptr<Poller> make_poller() {
  return make_poll_poller();
}

std::size_t poller_capacity() {
  return SIZE_MAX;
}

}  // namespace net
