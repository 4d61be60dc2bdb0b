// The policy of seeking a connection.
#include "client/drive/connect_policy.h"

#include <algorithm>

#include "client/drive/failure_texts.h"
#include "net/platform.h"

namespace {

// Decides which place to try next, how long to pause between rounds and when to give up, leaving
// the connecting and waiting to its caller. The caller loops on next() and reports each failed
// attempt through refused(), timed_out() or failed() before asking again, since the report settles
// whether another round may follow. One deadline, fixed at construction, governs both the pauses
// and the bounds on attempts.
const ConnectPolicy::Next give_up{ConnectPolicy::Next::Kind::give_up, nullptr, std::nullopt, {}};

constexpr std::chrono::microseconds longest_pause = std::chrono::seconds(1);

std::string cannot_connect(const Target& target, int port, const std::string& why) {
  // Shows the low 16 bits of the port, so 65616 reads as 80.
  return "cmdcon: cannot connect to " + target.shown + " port " + std::to_string(port & 0xffff) +
         ": " + why;
}

}  // namespace

RetrySchedule::RetrySchedule(const Reach& reach, Clock::time_point now)
    : retry_(reach.retry),
      deadline_(now + (reach.retry ? reach.retry->span : std::chrono::microseconds(0))),
      pause_(first_pause) {}

std::optional<TimeLimit> RetrySchedule::attempt_bound(Clock::time_point now) const {
  if (!retry_) {
    return std::nullopt;
  }
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - now);
  // After the deadline `left` is negative, and the floor of 250 ms takes its place. The seconds
  // text stays the user's whole limit, not the time left.
  return TimeLimit{std::max(left, shortest_attempt), retry_->seconds};
}

std::optional<std::chrono::microseconds> RetrySchedule::pause_before_next_round(
    Clock::time_point now) {
  if (now >= deadline_) {
    return std::nullopt;
  }
  // Pauses run 50, 100, 200, 400, 800, then 1000 ms, each cut to the time left. A cut pause ends
  // about at the deadline, so one last round still follows it.
  const auto pause =
      std::min(pause_, std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - now));
  pause_ = std::min(pause_ * 2, longest_pause);
  return pause;
}

ConnectPolicy::ConnectPolicy(const Reach& reach, std::vector<Target> places,
                             const std::string& lookup_failure, Clock::time_point now)
    : reach_(reach),
      places_(std::move(places)),
      schedule_(reach, now),
      failure_(ConnectFailed(0).description()) {
  // With no places next() gives up at once, so failure() keeps the default message set above.
  if (places_.empty()) {
    say(lookup_failed_line(reach.host, lookup_failure));
  }
}

// Only the last round's reasons are said. A round whose failures cannot mend by themselves is
// the last.
ConnectPolicy::Next ConnectPolicy::next(Clock::time_point now) {
  if (places_.empty()) {
    return give_up;
  }
  if (next_place_ < places_.size()) {
    if (next_place_ == 0) {
      reasons_.clear();
    }
    // The pointer stays good for the policy's life, as places_ is not changed after construction.
    // The index moves on here, so the attempt in hand is next_place_ - 1 in the reports.
    return {Next::Kind::attempt, &places_[next_place_++], schedule_.attempt_bound(now), {}};
  }
  if (worth_again_) {
    if (const auto pause = schedule_.pause_before_next_round(now)) {
      next_place_ = 0;
      return {Next::Kind::pause, nullptr, std::nullopt, *pause};
    }
  }
  return give_up;
}

void ConnectPolicy::refused(const ConnectFailed& failure) {
  fail(failure.description(), false);
  // Once false it stays false: the round's remaining places are still tried, but no round comes
  // after.
  worth_again_ = worth_again_ && worth_another_round(failure);
  if (!failure.tls_reason().empty()) {
    reasons_.push_back({tls_failure_line(failure.tls_reason()), true});
  } else {
    say(refused_line(places_[next_place_ - 1], reach_.port, failure.error()));
  }
}

void ConnectPolicy::timed_out(std::string message) {
  fail(std::move(message), true);
  say(timed_out_line(places_[next_place_ - 1], reach_.port));
}

void ConnectPolicy::failed(const SocketException& failure) {
  // Adds no reason line, and leaves worth_again_ as earlier attempts set it.
  fail(failure.description(), false);
}

void ConnectPolicy::fail(std::string message, bool timed_out) {
  failure_ = std::move(message);
  timed_out_ = timed_out;
  worth_again_ = worth_again_ && !timed_out;
}

void ConnectPolicy::say(std::string line) {
  if (reach_.verbose) {
    reasons_.push_back({std::move(line)});
  }
}

bool worth_another_round(const ConnectFailed& failure) {
  return failure.error() != 0 && net::worth_retrying(failure.error());
}

std::string refused_line(const Target& target, int port, int error) {
  return cannot_connect(target, port,
                        error != 0 ? net::error_text(error)
                                   : "not a dotted IPv4 address (names and IPv6 need --resolve)");
}

std::string timed_out_line(const Target& target, int port) {
  return cannot_connect(target, port, "no connection in the time allowed");
}

std::string lookup_failed_line(const std::string& host, const std::string& failure) {
  return "cmdcon: cannot look up " + host + ": " + (failure.empty() ? "no address" : failure);
}
