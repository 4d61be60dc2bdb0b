// Making the connection: which addresses a host text stands for, and the single run's way of
// following the connect policy, with blocking attempts and pauses. The system stands behind the
// seams in the program, fakes in the tests.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/time_limit.h"
#include "client/drive/connect_policy.h"
#include "client/drive/connection.h"
#include "net/address.h"
#include "net/platform.h"
#include "net/socket_exception.h"

class Resolver {
 public:
  virtual ~Resolver() = default;
  virtual net::LookedUp look_up(const std::string& name, net::Family family) = 0;
  virtual std::optional<net::Address> read_ipv6(const std::string& text) = 0;
};

class Dialer {
 public:
  virtual ~Dialer() = default;
  // One attempt, which ends by `bound` when there is one and the dialer has no limit of its own.
  // Throws SocketTimeout, ConnectFailed (with the reason) or SocketException.
  virtual std::unique_ptr<Connection> dial(const Target& target, int port,
                                           const std::optional<TimeLimit>& bound) = 0;
};

class Pause {
 public:
  virtual ~Pause() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::microseconds span) = 0;
};

struct Connected {
  std::unique_ptr<Connection> connection;  // null when none was made
  bool timed_out = false;                  // the last attempt ran out of time
  std::string failure;                     // the exception's message, when none was made
  std::vector<std::string> reasons;        // lines for standard error, each with its line feed
};

Connected connect_to_server(const Reach& reach, Resolver& resolver, Dialer& dialer, Pause& pause);

// The address of a place: its own, or the one the socket reads its host text as (localhost is
// 127.0.0.1); none when the socket would reject the text.
std::optional<net::Address> address_of(const Target& place);

// The places that `reach`'s host text stands for, in the order to try them; none, with
// `failure` saying why, when it stands for none.
std::vector<Target> places_to_try(const Reach& reach, Resolver& resolver, std::string& failure);

// True when `reach`'s host text is a name to look up; places_found then makes the places of
// what the lookup found, as places_to_try does, for a caller that looks up on its own.
bool needs_lookup(const Reach& reach);
std::vector<Target> places_found(const Reach& reach, net::LookedUp found, std::string& failure);
