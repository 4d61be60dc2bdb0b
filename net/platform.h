// The calls that differ between the systems the socket code is built for: the real Winsock
// header on Windows, the POSIX layer elsewhere. Their bodies are in win/ and posix/, one of
// which the build takes, but for the few that both spell alike (platform.cpp).
#pragma once

#ifdef _WIN32
// A select set holds 64 sockets unless told otherwise: enough for one connection, not for many
// targets at once.
#ifndef FD_SETSIZE
#define FD_SETSIZE 4096
#endif
#include <winsock.h>
namespace net {
using option_length = int;  // of getsockopt's value
}
#else
#include "net/posix_winsock.h"
namespace net {
using option_length = socklen_t;
}
#endif

#include <chrono>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "net/address.h"

namespace net {

// The error number of the last failed socket call on this thread: the socket error that
// Winsock reports on Windows, errno elsewhere.
int last_socket_error();

// True when the last failed socket call was cut short by a signal and may simply be retried.
bool last_call_interrupted();

// True when the last failed call of a non-blocking socket had nothing to do yet: no data to
// receive, no room to send.
bool last_call_would_block();

// True when the last connect of a non-blocking socket has begun and goes on in the background.
bool last_call_in_progress();

// The error that a connection begun in the background ended with; 0 when it was made.
int connection_error(SOCKET handle);

// The system's words for a socket error number, as strerror gives them on POSIX.
std::string error_text(int error);

// True when a connection failed because nothing listens there yet or the address cannot be
// reached at the moment: a failure that trying again later may mend.
bool worth_retrying(int error);

// What the system's resolver gave for a name: its addresses in the order to try them, or, when
// there are none, why.
struct LookedUp {
  std::vector<Address> addresses;
  std::string failure;
};
LookedUp look_up(const std::string& name, Family family);

// An IPv6 address text, with a zone (fe80::1%lo) where it has one, read with no lookup; nothing
// when it is not one, or when this build has no IPv6.
std::optional<Address> read_ipv6(const std::string& text);

// True when this build can make IPv6 connections.
bool has_ipv6();

// The system's number for `family`; IPv4's where this build has no IPv6.
int socket_family(Family family);

// The socket address record of an address and port, ready for connect.
struct SocketRecord {
  union {
    sockaddr any;
    sockaddr_in v4;
#ifndef _WIN32
    sockaddr_in6 v6;
#endif
  } record;
  int length = 0;
  int family = 0;  // AF_INET or AF_INET6
};
// False when this build cannot reach `address`'s family.
bool socket_record(const Address& address, int port, SocketRecord& record);
// The same for an IPv4 address, which every build reaches.
void ipv4_record(const Address& address, int port, SocketRecord& record);

// Flags for every send: a peer that has gone away must be reported as an error, never
// kill the process with SIGPIPE.
int send_flags();

// How long a wait may last; none: as long as it takes.
using Limit = std::optional<std::chrono::microseconds>;

enum class Waited {
  ready,        // the socket can be read (data or a closed connection) or written
  timed_out,    // the limit passed first
  interrupted,  // a signal came first
};

// What to wait for: something to read, room to write, or the end of a connection begun in the
// background, made or failed (which Winsock reports apart from room to write).
enum class Direction { read, write, connect };

// Waits until `handle` is ready for `direction`: with poll on POSIX, which takes a descriptor of
// any number, and with select on Windows, whose sets are lists of sockets.
Waited wait_for(SOCKET handle, Direction direction, Limit limit);

// Waits as wait_for does until `first` or `second` has something to read (a handle that is
// INVALID_SOCKET is not watched); `ready` says which, with the first for each.
Waited wait_for_either(SOCKET first, SOCKET second, Limit limit, bool (&ready)[2]);

// Raises the limit of open descriptors as far as the process may, and gives it; 0 where there is
// none to raise (Windows, whose limit is the select set's).
std::size_t raise_descriptor_limit();

// How many descriptors the process has open; 0 where it cannot say (Windows).
std::size_t descriptors_open();

// From now on `signals` are held back while the program works and taken only inside wait_for,
// where they cut the wait short: one that comes after the caller last looked for it, and before
// the wait, ends that wait at once instead of being missed until data arrives. Until
// deliver_signals_anywhere(), which lets through what came meanwhile. Nothing on Windows.
void deliver_signals_only_in_waits(std::initializer_list<int> signals);
void deliver_signals_anywhere();

}  // namespace net
