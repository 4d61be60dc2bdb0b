// Making the connection: which addresses a host text stands for, one attempt at each in turn,
// attempts again while nothing listens yet, and the lines that say why it failed. The system
// stands behind the seams in the program, fakes in the tests.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/core/time_limit.h"
#include "client/drive/connection.h"
#include "net/address.h"
#include "net/platform.h"
#include "net/socket_exception.h"

// Where to go and how hard to try.
struct Reach {
  std::string host = "localhost";  // the host text as given
  int port = 0;
  bool resolve = false;  // names and IPv6 addresses taken; otherwise the text goes to the socket
  net::Family family = net::Family::any;
  std::optional<TimeLimit> retry;  // how long to go on while nothing listens
  bool verbose = false;            // say why every attempt failed
};

// One place to connect to: an address, or without --resolve the host text itself.
struct Target {
  std::string host;                     // the host text, or the address's own text
  std::optional<net::Address> address;  // absent: the host text as the socket reads it
  std::string shown;                    // how the lines name it
};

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

// True when trying again later may mend the failed attempt: nothing listened yet, or the address
// could not be reached at the moment; never a host text the socket cannot read, nor TLS.
bool worth_another_round(const ConnectFailed& failure);

// The lines that -v gives, without their line feed: why an attempt at `target` was refused or
// failed (`error` 0: the host text is no address the socket reads), that it ran out of time, and
// why a name stands for no address.
std::string refused_line(const Target& target, int port, int error);
std::string timed_out_line(const Target& target, int port);
std::string lookup_failed_line(const std::string& host, const std::string& failure);

// The address of a place: its own, or the one the socket reads its host text as (localhost is
// 127.0.0.1); none when the socket would reject the text.
std::optional<net::Address> address_of(const Target& place);

// The places that `reach`'s host text stands for, in the order to try them; none, with
// `failure` saying why, when it stands for none.
std::vector<Target> places_to_try(const Reach& reach, Resolver& resolver, std::string& failure);

// The rounds of attempts at a connection begun at `now`: with --retry, each next round after a
// pause that grows from round to round, sooner at first and at most once a second, until the time
// is up; without it, one round. The single run and the many-targets run keep to the same one.
class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;

  RetrySchedule(const Reach& reach, Clock::time_point now);

  // What bounds an attempt made at `now`: the time left of the retries, so that a connect that
  // hangs cannot outlast them, though never so little that the last attempt could not hear a
  // refusal. Nothing without retries.
  std::optional<TimeLimit> attempt_bound(Clock::time_point now) const;

  // The pause before the next round, when the one that failed at `now` is worth another and the
  // time allows; each pause taken makes the next one longer.
  std::optional<std::chrono::microseconds> pause_before_next_round(Clock::time_point now);

 private:
  std::optional<TimeLimit> retry_;
  Clock::time_point deadline_;
  std::chrono::microseconds pause_;
};
inline constexpr std::chrono::microseconds shortest_attempt = std::chrono::milliseconds(250);
inline constexpr std::chrono::microseconds first_pause = std::chrono::milliseconds(50);
