// The socket calls as Winsock spells them.
#include "net/platform.h"

#include <cstring>

namespace net {

// Answers the portable socket interface with Winsock calls. The error queries read the calling
// thread's last Winsock error, so they must come right after the failed call, before another one
// replaces it. Waits go through select, with an optional limit in microseconds. Addresses are IPv4
// alone, and the lookup, parsing and record functions all hold to that by refusing or reporting
// nothing for IPv6.
int last_socket_error() {
  return WSAGetLastError();
}
bool last_call_interrupted() {
  return WSAGetLastError() == WSAEINTR;
}
bool last_call_would_block() {
  return WSAGetLastError() == WSAEWOULDBLOCK;
}
// Winsock reports a non-blocking connect under way as WSAEWOULDBLOCK, where POSIX has EINPROGRESS,
// so this test matches the one above.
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
  // A number missing from the table is still shown: 10022 gives "Winsock error 10022".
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
  // The list ends with a null pointer. A result of another address type skips the loop, leaving no
  // addresses, and so gets the WSANO_DATA text below.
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

// On false, `record` is left untouched.
bool socket_record(const Address& address, int port, SocketRecord& record) {
  if (address.family != Family::v4) {
    return false;
  }
  ipv4_record(address, port, record);
  return true;
}

Waited wait_for(SOCKET handle, Direction direction, Limit limit) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(handle, &set);
  // Winsock reports a failed connect in the exception set, not as writable; without this set a
  // refused connect would go unnoticed until the limit.
  fd_set failed;
  FD_ZERO(&failed);
  FD_SET(handle, &failed);
  timeval time{};
  if (limit) {
    // A limit of 2500000 becomes 2 seconds and 500000 microseconds. A zero limit polls once, while
    // no limit passes a null timeval, which waits without end.
    time.tv_sec = static_cast<long>(limit->count() / 1000000);
    time.tv_usec = static_cast<long>(limit->count() % 1000000);
  }
  fd_set* readable = direction == Direction::read ? &set : nullptr;
  // A connect that succeeds shows as writable, so Direction::connect watches this set as well as
  // the exceptional one.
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

Waited wait_for_either(SOCKET first, SOCKET second, Limit limit, bool (&ready)[2]) {
  fd_set set;
  FD_ZERO(&set);
  for (const SOCKET handle : {first, second}) {
    if (handle != INVALID_SOCKET) {
      FD_SET(handle, &set);
    }
  }
  timeval time{};
  if (limit) {
    time.tv_sec = static_cast<long>(limit->count() / 1000000);
    time.tv_usec = static_cast<long>(limit->count() % 1000000);
  }
  const int count = select(0, &set, nullptr, nullptr, limit ? &time : nullptr);
  // The count is tested first because the set says nothing useful after a timeout or failure; both
  // flags are then false, even where the result is Waited::ready.
  ready[0] = count > 0 && first != INVALID_SOCKET && FD_ISSET(first, &set);
  ready[1] = count > 0 && second != INVALID_SOCKET && FD_ISSET(second, &set);
  if (count == 0) {
    return Waited::timed_out;
  }
  return count < 0 && last_call_interrupted() ? Waited::interrupted : Waited::ready;
}

void deliver_signals_only_in_waits(std::initializer_list<int>) {}
void deliver_signals_anywhere() {}

std::size_t raise_descriptor_limit() {
  return 0;
}

std::size_t descriptors_open() {
  return 0;
}

}  // namespace net
