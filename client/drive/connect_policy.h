// How a connection is sought, with no I/O and no clock of its own: the places a host text
// stands for are tried in turn, round after round while nothing listens yet and --retry allows,
// and every failure leaves the reason that -v says. The single run and each target of a run of
// many follow the same policy; only their waits differ.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "client/core/time_limit.h"
#include "net/address.h"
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

// The rounds of attempts at a connection begun at `now`: with --retry, each next round after a
// pause that grows from round to round, sooner at first and at most once a second, until the time
// is up; without it, one round.
class RetrySchedule {
 public:
  using Clock = std::chrono::steady_clock;

  RetrySchedule(const Reach& reach, Clock::time_point now);

  // What bounds an attempt made at `now`: the time left of the retries, so that a connect that
  // hangs cannot outlast them, though never so little that the last attempt could not hear a
  // refusal. Nothing without retries.
  std::optional<TimeLimit> attempt_bound(Clock::time_point now) const;

  // The pause before the next round, when the time allows at `now`; each pause taken makes the
  // next one longer.
  std::optional<std::chrono::microseconds> pause_before_next_round(Clock::time_point now);

 private:
  std::optional<TimeLimit> retry_;
  Clock::time_point deadline_;
  std::chrono::microseconds pause_;
};
inline constexpr std::chrono::microseconds shortest_attempt = std::chrono::milliseconds(250);
inline constexpr std::chrono::microseconds first_pause = std::chrono::milliseconds(50);

class ConnectPolicy {
 public:
  using Clock = std::chrono::steady_clock;

  // `places` are what the host text stands for, in order; none, with `lookup_failure` saying
  // why, when it stands for none.
  ConnectPolicy(const Reach& reach, std::vector<Target> places, const std::string& lookup_failure,
                Clock::time_point now);

  struct Next {
    enum class Kind {
      attempt,  // connect to `place`, ended by `bound` where the caller has no limit of its own
      pause,    // wait `pause`, then ask again
      give_up,  // no connection: failure() and reasons() say why
    };
    Kind kind;
    const Target* place = nullptr;
    std::optional<TimeLimit> bound;
    std::chrono::microseconds pause{};
  };
  Next next(Clock::time_point now);

  // How the attempt in hand failed: refused or unreachable (or TLS failed, whose line is said
  // whether or not -v asks), out of time with the message that says so, or otherwise.
  void refused(const ConnectFailed& failure);
  void timed_out(std::string message);
  void failed(const SocketException& failure);

  // The message of the last failure, and whether it was a time-out.
  const std::string& failure() const { return failure_; }
  bool last_timed_out() const { return timed_out_; }

  // The lines of the last round that say why, without their line feeds, in order: -v's, and
  // TLS's own.
  struct Reason {
    std::string line;
    bool tls = false;
  };
  const std::vector<Reason>& reasons() const { return reasons_; }

 private:
  void say(std::string line);
  void fail(std::string message, bool timed_out);

  const Reach& reach_;
  std::vector<Target> places_;
  std::size_t next_place_ = 0;
  RetrySchedule schedule_;
  bool worth_again_ = true;  // every failure of this round may mend by itself
  std::string failure_;
  bool timed_out_ = false;
  std::vector<Reason> reasons_;
};

// True when trying again later may mend the failed attempt: nothing listened yet, or the address
// could not be reached at the moment; never a host text the socket cannot read, nor TLS.
bool worth_another_round(const ConnectFailed& failure);

// The lines that -v gives, without their line feed: why an attempt at `target` was refused or
// failed (`error` 0: the host text is no address the socket reads), that it ran out of time, and
// why a name stands for no address.
std::string refused_line(const Target& target, int port, int error);
std::string timed_out_line(const Target& target, int port);
std::string lookup_failed_line(const std::string& host, const std::string& failure);
