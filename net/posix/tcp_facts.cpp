// TCP facts on POSIX: Linux tells the unacknowledged bytes and the advertised segment size.
#include "net/tcp_facts.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>

#ifdef __linux__
#include <linux/sockios.h>
#endif

namespace net {

// An empty result means the count is unknown, because the system lacks the request or the call
// failed; 0 means nothing is outstanding.
std::optional<std::uint64_t> unacknowledged_bytes(int fd) {
#ifdef SIOCOUTQ
  int unacknowledged = 0;
  if (ioctl(fd, SIOCOUTQ, &unacknowledged) == 0 && unacknowledged >= 0) {
    return static_cast<std::uint64_t>(unacknowledged);
  }
#else
  (void)fd;
#endif
  return std::nullopt;
}

std::size_t segment_size(int fd, std::size_t otherwise) {
  std::size_t segment = otherwise;
  int size = 0;
  socklen_t length = sizeof size;
  if (getsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &size, &length) == 0 && size > 0) {
    segment = static_cast<std::size_t>(size);
  }
#ifdef TCP_INFO
  tcp_info info{};
  // The first getsockopt left the size of an int here; unless reset, only that much of info would
  // be filled and tcpi_advmss would stay 0.
  length = sizeof info;
  if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_advmss > 0) {
    // The advertised size can only lower the result: 1448 against 1460 stays 1448.
    segment = std::min<std::size_t>(segment, info.tcpi_advmss);
  }
#endif
  return segment;
}

}  // namespace net
