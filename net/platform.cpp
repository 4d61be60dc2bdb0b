// The socket calls whose spelling differs between Winsock and POSIX.
#include "net/platform.h"

#ifndef _WIN32
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#ifdef __linux__
#include <sys/epoll.h>
#endif
#endif

#include <cstring>
#include <thread>

namespace net {

#ifdef _WIN32

using option_length = int;

int last_socket_error() {
  return WSAGetLastError();
}
bool last_call_interrupted() {
  return WSAGetLastError() == WSAEINTR;
}
bool last_call_would_block() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}
bool last_call_in_progress() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}
int send_flags() {
  return 0;
}  // Windows has no SIGPIPE to suppress.

std::string error_text(int error) {
  // Winsock's numbers, in the words POSIX systems use for the same errors.
  static const struct {
    int error;
    const char* text;
  } known[] = {
      {WSAECONNREFUSED, "Connection refused"},
      {WSAETIMEDOUT, "Connection timed out"},
      {WSAEHOSTUNREACH, "No route to host"},
      {WSAENETUNREACH, "Network is unreachable"},
      {WSAENETDOWN, "Network is down"},
      {WSAEHOSTDOWN, "Host is down"},
      {WSAEADDRNOTAVAIL, "Cannot assign requested address"},
      {WSAECONNRESET, "Connection reset by peer"},
      {WSAECONNABORTED, "Software caused connection abort"},
      {WSAEAFNOSUPPORT, "Address family not supported by protocol"},
      {WSAEACCES, "Permission denied"},
      {WSAEMFILE, "Too many open files"},
      {WSAENOBUFS, "No buffer space available"},
      {WSAHOST_NOT_FOUND, "Host not found"},
      {WSATRY_AGAIN, "Temporary failure in name resolution"},
      {WSANO_RECOVERY, "Non-recoverable failure in name resolution"},
      {WSANO_DATA, "No address associated with hostname"},
  };
  for (const auto& entry : known) {
    if (entry.error == error) {
      return entry.text;
    }
  }
  return "Winsock error " + std::to_string(error);
}

bool worth_retrying(int error) {
  return error == WSAECONNREFUSED || error == WSAENETUNREACH || error == WSAEHOSTUNREACH ||
         error == WSAENETDOWN || error == WSAEHOSTDOWN;
}

// Winsock 1.1 looks names up for IPv4 alone.
LookedUp look_up(const std::string& name, Family family) {
  if (family == Family::v6) {
    return {{}, "IPv6 is not available in this build"};
  }
  const hostent* const host = gethostbyname(name.c_str());
  if (host == nullptr) {
    return {{}, error_text(WSAGetLastError())};
  }
  LookedUp found;
  for (char** entry = host->h_addr_list; host->h_addrtype == AF_INET && *entry != nullptr;
       ++entry) {
    Address address;
    std::memcpy(address.bytes.data(), *entry, 4);
    found.addresses.push_back(address);
  }
  if (found.addresses.empty()) {
    found.failure = error_text(WSANO_DATA);
  }
  return found;
}

std::optional<Address> read_ipv6(const std::string&) {
  return std::nullopt;
}

bool has_ipv6() {
  return false;
}

int socket_family(Family) {
  return AF_INET;
}

bool socket_record(const Address& address, int port, SocketRecord& record) {
  if (address.family != Family::v4) {
    return false;
  }
  std::memset(&record.record, 0, sizeof record.record);
  record.record.v4.sin_family = AF_INET;
  record.record.v4.sin_port = htons(static_cast<unsigned short>(port & 0xffff));
  std::memcpy(&record.record.v4.sin_addr, address.bytes.data(), 4);
  record.length = sizeof record.record.v4;
  record.family = AF_INET;
  return true;
}

#else

using option_length = socklen_t;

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
  std::memset(&record.record, 0, sizeof record.record);
  const auto network_port = htons(static_cast<unsigned short>(port & 0xffff));
  if (address.family == Family::v6) {
    record.record.v6.sin6_family = AF_INET6;
    record.record.v6.sin6_port = network_port;
    std::memcpy(&record.record.v6.sin6_addr, address.bytes.data(), 16);
    record.record.v6.sin6_scope_id = address.scope;
    record.length = sizeof record.record.v6;
    record.family = AF_INET6;
  } else {
    record.record.v4.sin_family = AF_INET;
    record.record.v4.sin_port = network_port;
    std::memcpy(&record.record.v4.sin_addr, address.bytes.data(), 4);
    record.length = sizeof record.record.v4;
    record.family = AF_INET;
  }
  return true;
}

#endif

int connection_error(SOCKET handle) {
  int error = 0;
  option_length length = sizeof error;
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0) {
    return last_socket_error();
  }
  return error;
}

#ifdef _WIN32

Waited wait_for(SOCKET handle, Direction direction, Limit limit) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(handle, &set);
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(handle, &failed);
  timeval time{};
  if (limit) {
    time.tv_sec = static_cast<long>(limit->count() / 1000000);
    time.tv_usec = static_cast<long>(limit->count() % 1000000);
  }
  fd_set* readable = direction == Direction::read ? &set : nullptr;
  fd_set* writable = direction != Direction::read ? &set : nullptr;
  fd_set* exceptional = direction == Direction::connect ? &failed : nullptr;
  // Winsock ignores the first argument.
  const int ready = select(0, readable, writable, exceptional, limit ? &time : nullptr);
  if (ready == 0) {
    return Waited::timed_out;
  }
  // Any other failure of select is the socket's own, which the call that follows reports.
  return ready < 0 && last_call_interrupted() ? Waited::interrupted : Waited::ready;
}

void deliver_signals_only_in_waits(std::initializer_list<int>) {}
void deliver_signals_anywhere() {}

Poller::Poller() = default;
Poller::~Poller() = default;

std::size_t Poller::capacity() {
  return FD_SETSIZE;
}

Waited Poller::wait(Limit limit, std::vector<std::size_t>& ready) {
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
    if (watched.direction == Direction::read) {
      FD_SET(watched.handle, &reads);
    } else {
      FD_SET(watched.handle, &writes);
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
    if (FD_ISSET(watched.handle, &reads) || FD_ISSET(watched.handle, &writes) ||
        FD_ISSET(watched.handle, &errors)) {
      ready.push_back(watched.token);
    }
  }
  return Waited::ready;
}

std::size_t raise_descriptor_limit() {
  return 0;
}

#else

namespace {

// The signal mask the program had before signals were held back: the one a wait runs with.
sigset_t mask_in_waits;
bool held_outside_waits = false;

}  // namespace

Waited wait_for(SOCKET handle, Direction direction, Limit limit) {
  // A connection made or failed in the background shows as writable, or as an error or hang-up,
  // which poll always reports.
  pollfd watched{handle, static_cast<short>(direction == Direction::read ? POLLIN : POLLOUT), 0};
  timespec time{};
  if (limit) {
    time.tv_sec = static_cast<time_t>(limit->count() / 1000000);
    time.tv_nsec = static_cast<long>(limit->count() % 1000000) * 1000;
  }
  const int ready =
      ppoll(&watched, 1, limit ? &time : nullptr, held_outside_waits ? &mask_in_waits : nullptr);
  if (ready == 0) {
    return Waited::timed_out;
  }
  return ready < 0 && last_call_interrupted() ? Waited::interrupted : Waited::ready;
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

#ifdef __linux__

Poller::Poller() : epoll_(epoll_create1(EPOLL_CLOEXEC)) {}

Poller::~Poller() {
  if (epoll_ >= 0) {
    close(epoll_);
  }
}

std::size_t Poller::capacity() {
  return SIZE_MAX;
}

bool Poller::watch(SOCKET handle, Direction direction, std::size_t token) {
  epoll_event event{};
  event.events = direction == Direction::read ? EPOLLIN : EPOLLOUT;
  event.data.u64 = token;
  const auto index = static_cast<std::size_t>(handle);
  if (index >= in_epoll_.size()) {
    in_epoll_.resize(index + 1);
  }
  if (epoll_ctl(epoll_, in_epoll_[index] ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, handle, &event) != 0) {
    return false;
  }
  in_epoll_[index] = true;
  return true;
}

void Poller::forget(SOCKET handle) {
  const auto index = static_cast<std::size_t>(handle);
  if (index < in_epoll_.size() && in_epoll_[index]) {
    epoll_ctl(epoll_, EPOLL_CTL_DEL, handle, nullptr);
    in_epoll_[index] = false;
  }
}

Waited Poller::wait(Limit limit, std::vector<std::size_t>& ready) {
  ready.clear();
  epoll_event events[256];
  // Rounded up: a wait cut short of its deadline would only come back to wait again.
  const int milliseconds = limit ? static_cast<int>((limit->count() + 999) / 1000) : -1;
  const int count =
      epoll_pwait(epoll_, events, 256, milliseconds, held_outside_waits ? &mask_in_waits : nullptr);
  if (count < 0) {
    return last_call_interrupted() ? Waited::interrupted : Waited::ready;
  }
  for (int i = 0; i < count; ++i) {
    ready.push_back(static_cast<std::size_t>(events[i].data.u64));
  }
  return count == 0 ? Waited::timed_out : Waited::ready;
}

#else

Poller::Poller() = default;
Poller::~Poller() = default;

std::size_t Poller::capacity() {
  return SIZE_MAX;
}

Waited Poller::wait(Limit limit, std::vector<std::size_t>& ready) {
  ready.clear();
  std::vector<pollfd> polled;
  polled.reserve(watched_.size());
  for (const Watched& watched : watched_) {
    polled.push_back({watched.handle,
                      static_cast<short>(watched.direction == Direction::read ? POLLIN : POLLOUT),
                      0});
  }
  timespec time{};
  if (limit) {
    time.tv_sec = static_cast<time_t>(limit->count() / 1000000);
    time.tv_nsec = static_cast<long>(limit->count() % 1000000) * 1000;
  }
  const int count = ppoll(polled.data(), polled.size(), limit ? &time : nullptr,
                          held_outside_waits ? &mask_in_waits : nullptr);
  if (count < 0) {
    return last_call_interrupted() ? Waited::interrupted : Waited::ready;
  }
  for (std::size_t i = 0; i < polled.size(); ++i) {
    if (polled[i].revents != 0) {
      ready.push_back(watched_[i].token);
    }
  }
  return count == 0 ? Waited::timed_out : Waited::ready;
}

#endif

#endif

#if defined(_WIN32) || !defined(__linux__)

bool Poller::watch(SOCKET handle, Direction direction, std::size_t token) {
  const auto found = slot_of_.find(handle);
  if (found != slot_of_.end()) {
    watched_[found->second] = {handle, direction, token};
    return true;
  }
  if (watched_.size() >= capacity()) {
    return false;
  }
  slot_of_[handle] = watched_.size();
  watched_.push_back({handle, direction, token});
  return true;
}

void Poller::forget(SOCKET handle) {
  const auto found = slot_of_.find(handle);
  if (found == slot_of_.end()) {
    return;
  }
  const std::size_t slot = found->second;
  slot_of_.erase(found);
  if (slot + 1 != watched_.size()) {
    watched_[slot] = watched_.back();
    slot_of_[watched_[slot].handle] = slot;
  }
  watched_.pop_back();
}

#endif

}  // namespace net
