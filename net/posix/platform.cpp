// The socket calls as POSIX spells them.
#include "net/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstring>

#include "net/posix/signals_in_waits.h"

namespace net {

int last_socket_error() {
  return errno;
}
bool last_call_interrupted() {
  return errno == EINTR;
}
bool last_call_would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK;
}
bool last_call_in_progress() {
  return errno == EINPROGRESS;
}
int send_flags() {
  return MSG_NOSIGNAL;
}

std::string error_text(int error) {
  return std::strerror(error);
}

bool worth_retrying(int error) {
  return error == ECONNREFUSED || error == ENETUNREACH || error == EHOSTUNREACH ||
         error == ENETDOWN || error == EHOSTDOWN;
}

namespace {

Address address_of(const sockaddr* record) {
  Address address;
  if (record->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(record);
    address.family = Family::v6;
    std::memcpy(address.bytes.data(), &v6->sin6_addr, 16);
    address.scope = v6->sin6_scope_id;
  } else {
    std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(record)->sin_addr, 4);
  }
  return address;
}

LookedUp addresses_of(const std::string& host, Family family, int flags) {
  addrinfo hints{};
  hints.ai_family = family == Family::v4 ? AF_INET : family == Family::v6 ? AF_INET6 : AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  const int code = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (code != 0) {
    return {{}, code == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(code)};
  }
  LookedUp looked_up;
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET || entry->ai_family == AF_INET6) {
      looked_up.addresses.push_back(address_of(entry->ai_addr));
    }
  }
  freeaddrinfo(found);
  return looked_up;
}

}  // namespace

LookedUp look_up(const std::string& name, Family family) {
  return addresses_of(name, family, 0);
}

std::optional<Address> read_ipv6(const std::string& text) {
  // A numeric host only: no lookup is ever made for it.
  const LookedUp read = addresses_of(text, Family::v6, AI_NUMERICHOST);
  if (read.addresses.empty()) {
    return std::nullopt;
  }
  return read.addresses.front();
}

bool has_ipv6() {
  return true;
}

int socket_family(Family family) {
  return family == Family::v6 ? AF_INET6 : AF_INET;
}

bool socket_record(const Address& address, int port, SocketRecord& record) {
  if (address.family != Family::v6) {
    ipv4_record(address, port, record);
    return true;
  }
  std::memset(&record.record, 0, sizeof record.record);
  record.record.v6.sin6_family = AF_INET6;
  record.record.v6.sin6_port = htons(static_cast<unsigned short>(port & 0xffff));
  std::memcpy(&record.record.v6.sin6_addr, address.bytes.data(), 16);
  record.record.v6.sin6_scope_id = address.scope;
  record.length = sizeof record.record.v6;
  record.family = AF_INET6;
  return true;
}

namespace {

// The signal mask the program had before signals were held back: the one a wait runs with.
sigset_t mask_in_waits;
bool held_outside_waits = false;

}  // namespace

const sigset_t* signals_in_waits() {
  return held_outside_waits ? &mask_in_waits : nullptr;
}

Waited wait_for(SOCKET handle, Direction direction, Limit limit) {
  // A connection made or failed in the background shows as writable, or as an error or hang-up,
  // which poll always reports.
  pollfd watched{handle, static_cast<short>(direction == Direction::read ? POLLIN : POLLOUT), 0};
  timespec time{};
  if (limit) {
    time.tv_sec = static_cast<time_t>(limit->count() / 1000000);
    time.tv_nsec = static_cast<long>(limit->count() % 1000000) * 1000;
  }
  const int ready = ppoll(&watched, 1, limit ? &time : nullptr, signals_in_waits());
  if (ready == 0) {
    return Waited::timed_out;
  }
  return ready < 0 && last_call_interrupted() ? Waited::interrupted : Waited::ready;
}

Waited wait_for_either(SOCKET first, SOCKET second, Limit limit, bool (&ready)[2]) {
  // A handle of -1 is one poll skips.
  pollfd watched[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
  timespec time{};
  if (limit) {
    time.tv_sec = static_cast<time_t>(limit->count() / 1000000);
    time.tv_nsec = static_cast<long>(limit->count() % 1000000) * 1000;
  }
  const int count = ppoll(watched, 2, limit ? &time : nullptr, signals_in_waits());
  for (int index = 0; index < 2; ++index) {
    ready[index] = count > 0 && watched[index].revents != 0;
  }
  if (count == 0) {
    return Waited::timed_out;
  }
  return count < 0 && last_call_interrupted() ? Waited::interrupted : Waited::ready;
}

void deliver_signals_only_in_waits(std::initializer_list<int> signals) {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : signals) {
    sigaddset(&held, signal);
  }
  sigset_t before;
  sigprocmask(SIG_BLOCK, &held, &before);
  if (!held_outside_waits) {
    mask_in_waits = before;
    held_outside_waits = true;
  }
}

void deliver_signals_anywhere() {
  if (held_outside_waits) {
    held_outside_waits = false;
    sigprocmask(SIG_SETMASK, &mask_in_waits, nullptr);
  }
}

std::size_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return 0;
  }
  // An unlimited hard limit is no limit the kernel keeps; a million is more than will be used.
  const rlim_t most = limit.rlim_max == RLIM_INFINITY ? 1 << 20 : limit.rlim_max;
  if (limit.rlim_cur < most) {
    rlimit raised = limit;
    raised.rlim_cur = most;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) {
      limit = raised;
    }
  }
  return static_cast<std::size_t>(limit.rlim_cur);
}

// Linux lists them; elsewhere each descriptor number up to the limit is asked in turn, as the
// system has no call that counts them. Only the first thousands are asked, which a run that has
// just started stays within.
std::size_t descriptors_open() {
#ifdef __linux__
  if (DIR* listing = opendir("/proc/self/fd")) {
    std::size_t open = 0;
    while (const dirent* entry = readdir(listing)) {
      open += entry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(listing);
    return open > 0 ? open - 1 : 0;  // less the listing's own
  }
#endif
  rlimit limit{};
  const rlim_t most =
      getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 4096 ? limit.rlim_cur : 4096;
  std::size_t open = 0;
  for (rlim_t fd = 0; fd < most; ++fd) {
    open += fcntl(static_cast<int>(fd), F_GETFD) != -1 ? 1 : 0;
  }
  return open;
}

}  // namespace net
