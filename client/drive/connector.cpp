// Making the connection.
#include "client/drive/connector.h"

#include <algorithm>

#include "client/drive/failure_texts.h"
#include "net/ipv4_text.h"
#include "net/socket_exception.h"

namespace {

constexpr std::chrono::microseconds longest_pause = std::chrono::seconds(1);

struct Targets {
  std::vector<Target> targets;
  std::string failure;  // why there are none
};

Target address_target(const std::string& host, const net::Address& address) {
  return {host, address, net::address_text(address)};
}

bool of_family(const net::Address& address, net::Family family) {
  return family == net::Family::any || address.family == family;
}

const char* family_name(net::Family family) {
  return family == net::Family::v6 ? "not an IPv6 address" : "not an IPv4 address";
}

// Without --resolve the socket reads the text as it always has; the line names the address.
Targets plain_target(const std::string& host) {
  Target place{host, std::nullopt, host};
  if (const std::optional<net::Address> address = address_of(place)) {
    place.shown = net::address_text(*address);
  }
  return {{place}, ""};
}

Targets resolved_targets(const Reach& reach, Resolver& resolver) {
  const net::HostText text = net::read_host_text(reach.host);
  switch (text.kind) {
    case net::HostText::Kind::ipv4:
      if (!of_family(text.address, reach.family)) {
        return {{}, family_name(reach.family)};
      }
      return {{address_target(reach.host, text.address)}, ""};
    case net::HostText::Kind::ipv6: {
      if (reach.family == net::Family::v4) {
        return {{}, family_name(reach.family)};
      }
      const std::optional<net::Address> address = resolver.read_ipv6(std::string(text.literal));
      if (!address) {
        return {{}, "IPv6 is not available in this build"};
      }
      return {{address_target(std::string(text.literal), *address)}, ""};
    }
    case net::HostText::Kind::bad_ipv4:
      return {{}, "not a dotted IPv4 address"};
    case net::HostText::Kind::name:
      break;
  }
  net::LookedUp found = resolver.look_up(reach.host, reach.family);
  Targets targets{{}, std::move(found.failure)};
  // The system's resolver may give an address twice (glibc does for localhost, asked for IPv4
  // only, where the hosts file also maps it to ::1): each is tried once.
  for (const net::Address& address : found.addresses) {
    const auto taken = [&address](const Target& target) { return target.address == address; };
    if (of_family(address, reach.family) &&
        std::none_of(targets.targets.begin(), targets.targets.end(), taken)) {
      targets.targets.push_back(address_target(reach.host, address));
    }
  }
  return targets;
}

std::string cannot_connect(const Target& target, int port, const std::string& why) {
  return "cmdcon: cannot connect to " + target.shown + " port " + std::to_string(port & 0xffff) +
         ": " + why;
}

// One attempt at each target of a round, in order.
class Round {
 public:
  Round(const Reach& reach, Connected& result) : reach_(reach), result_(result) {}

  bool worth_again() const { return worth_again_; }

  bool try_all(const std::vector<Target>& targets, Dialer& dialer, Pause& pause,
               const RetrySchedule& schedule) {
    for (const Target& target : targets) {
      if (attempt(target, dialer, schedule.attempt_bound(pause.now()))) {
        return true;
      }
    }
    return false;
  }

 private:
  bool attempt(const Target& target, Dialer& dialer, const std::optional<TimeLimit>& bound) {
    try {
      result_.connection = dialer.dial(target, reach_.port, bound);
      // What failed before is no failure of the run.
      result_.failure.clear();
      result_.timed_out = false;
      result_.reasons.clear();
      return true;
    } catch (const SocketTimeout& timeout) {
      failed(timeout.description(), true);
      say(timed_out_line(target, reach_.port) + "\n");
    } catch (const ConnectFailed& failure) {
      failed(failure.description(), false);
      worth_again_ = worth_again_ && worth_another_round(failure);
      if (!failure.tls_reason().empty()) {
        result_.reasons.push_back(tls_failure_line(failure.tls_reason()) + "\n");
      } else {
        say(refused_line(target, reach_.port, failure.error()) + "\n");
      }
    } catch (const SocketException& failure) {
      failed(failure.description(), false);
    }
    return false;
  }

  void failed(std::string message, bool timed_out) {
    result_.failure = std::move(message);
    result_.timed_out = timed_out;
    worth_again_ = worth_again_ && !timed_out;
  }

  void say(std::string line) {
    if (reach_.verbose) {
      result_.reasons.push_back(std::move(line));
    }
  }

  const Reach& reach_;
  Connected& result_;
  bool worth_again_ = true;
};

}  // namespace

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

std::optional<net::Address> address_of(const Target& place) {
  if (place.address) {
    return place.address;
  }
  net::Address address;
  if (place.host == "localhost") {
    address.bytes = {127, 0, 0, 1};
    return address;
  }
  in_addr read{};
  if (text_to_ipv4(place.host.c_str(), &read) != 1) {
    return std::nullopt;
  }
  std::copy_n(reinterpret_cast<const std::uint8_t*>(&read), 4, address.bytes.begin());
  return address;
}

std::vector<Target> places_to_try(const Reach& reach, Resolver& resolver, std::string& failure) {
  Targets targets = reach.resolve ? resolved_targets(reach, resolver) : plain_target(reach.host);
  failure = std::move(targets.failure);
  return std::move(targets.targets);
}

RetrySchedule::RetrySchedule(const Reach& reach, Clock::time_point now)
    : retry_(reach.retry),
      deadline_(now + (reach.retry ? reach.retry->span : std::chrono::microseconds(0))),
      pause_(first_pause) {}

std::optional<TimeLimit> RetrySchedule::attempt_bound(Clock::time_point now) const {
  if (!retry_) {
    return std::nullopt;
  }
  const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - now);
  return TimeLimit{std::max(left, shortest_attempt), retry_->seconds};
}

std::optional<std::chrono::microseconds> RetrySchedule::pause_before_next_round(
    Clock::time_point now) {
  if (now >= deadline_) {
    return std::nullopt;
  }
  const auto pause =
      std::min(pause_, std::chrono::duration_cast<std::chrono::microseconds>(deadline_ - now));
  pause_ = std::min(pause_ * 2, longest_pause);
  return pause;
}

Connected connect_to_server(const Reach& reach, Resolver& resolver, Dialer& dialer, Pause& pause) {
  RetrySchedule schedule(reach, pause.now());
  for (;;) {
    Connected result;
    std::string failure;
    const std::vector<Target> targets = places_to_try(reach, resolver, failure);
    if (targets.empty()) {
      result.failure = ConnectFailed(0).description();
      if (reach.verbose) {
        result.reasons.push_back(lookup_failed_line(reach.host, failure) + "\n");
      }
      return result;
    }
    Round round(reach, result);
    if (round.try_all(targets, dialer, pause, schedule) || !round.worth_again()) {
      return result;
    }
    const std::optional<std::chrono::microseconds> wait =
        schedule.pause_before_next_round(pause.now());
    if (!wait) {
      return result;
    }
    pause.sleep_for(*wait);
  }
}
