// The tests' own socket calls on 127.0.0.0/8, each wait bounded by wait_limit.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "tests/support/wait_limit.h"

// Waits until `fd` is readable (or has hung up); false when `limit` passed first.
bool wait_readable(int fd, std::chrono::milliseconds limit = wait_limit);

// Everything the peer sends on `fd` up to its close, or until nothing has come for `limit`.
std::string receive_to_the_end(int fd, std::chrono::milliseconds limit = wait_limit);

// Sends every byte of `bytes`; false when the peer has gone.
bool send_all(int fd, std::string_view bytes);

// True when everything sent on `fd` has reached the peer's socket, or the connection is gone.
bool all_delivered(int fd);

// Waits until the peer of `fd`, a socket on this machine, has taken everything sent on it out of
// its own socket (or has gone); false after the time-out. The kernel's socket diagnostics give the
// peer's queues.
bool wait_until_peer_took(int fd);

// False when the socket that listens at `port` of 127.0.0.1 is not one of process `pid`'s: a port
// that another program took meanwhile. True where the kernel cannot tell.
bool listens_in(int pid, int port);

// A socket listening on `address` at a free port, or an exception.
int listen_on(const std::string& address, int backlog);

// A socket connected to `address`:`port`, or an exception; with a `segment` size, made with that
// largest segment, both ways.
int connect_to(const std::string& address, int port, int segment = 0);

// The local port of `fd`.
int local_port(int fd);

// A listener on 127.0.0.1 whose queue of connections is full, for as long as it lives: a
// further connection request is dropped, and the client's connect waits.
class FullListener {
 public:
  FullListener();
  ~FullListener();
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  int port() const { return port_; }

 private:
  int listener_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

// Holds a port of 127.0.0.1 that nothing listens on, for as long as it lives: bound but not
// listening, so a connection to it is refused and no other test can take it meanwhile.
class UnusedPort {
 public:
  UnusedPort();
  ~UnusedPort();
  UnusedPort(const UnusedPort&) = delete;
  UnusedPort& operator=(const UnusedPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A listener on 127.0.0.1 with a small receive window that accepts one client and reads nothing
// from it for as long as it lives: a command of a megabyte cannot go out to it.
class DeafListener {
 public:
  DeafListener();
  ~DeafListener();
  DeafListener(const DeafListener&) = delete;
  DeafListener& operator=(const DeafListener&) = delete;

  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  int done_[2] = {-1, -1};
  std::thread holds_;
};
