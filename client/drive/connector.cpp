// Making the connection.
#include "client/drive/connector.h"

#include <algorithm>

#include "client/drive/failure_texts.h"
#include "net/ipv4_text.h"
#include "net/socket_exception.h"

namespace {

// Either `targets` holds places and `failure` is empty, or `targets` is empty and `failure` says
// why.
struct Targets {
  std::vector<Target> targets;
  std::string failure;  // why there are none
};

// Keeps the host text beside the address, while the lines show the address's own text.
Target address_target(const std::string& host, const net::Address& address) {
  return {host, address, net::address_text(address)};
}

bool of_family(const net::Address& address, net::Family family) {
  return family == net::Family::any || address.family == family;
}

// Asked only after the wanted family failed to match, so `any`, which matches everything, does not
// come here.
const char* family_name(net::Family family) {
  return family == net::Family::v6 ? "not an IPv6 address" : "not an IPv4 address";
}

// Without --resolve the socket reads the text as it always has; the line names the address.
Targets plain_target(const std::string& host) {
  // The place is returned even when its text cannot be read as an address: `address` stays absent,
  // `shown` stays the text, and the attempt itself brings out the failure.
  Target place{host, std::nullopt, host};
  if (const std::optional<net::Address> address = address_of(place)) {
    place.shown = net::address_text(*address);
  }
  return {{place}, ""};
}

// The places of a host text that needs no lookup; none when it needs one.
std::optional<Targets> places_as_written(const Reach& reach, Resolver& resolver) {
  if (!reach.resolve) {
    return plain_target(reach.host);
  }
  const net::HostText text = net::read_host_text(reach.host);
  switch (text.kind) {
    case net::HostText::Kind::ipv4:
      if (!of_family(text.address, reach.family)) {
        return Targets{{}, family_name(reach.family)};
      }
      return Targets{{address_target(reach.host, text.address)}, ""};
    case net::HostText::Kind::ipv6: {
      if (reach.family == net::Family::v4) {
        return Targets{{}, family_name(reach.family)};
      }
      // The literal is handed over without whatever else the host text held, and becomes the
      // place's host too.
      const std::optional<net::Address> address = resolver.read_ipv6(std::string(text.literal));
      if (!address) {
        return Targets{{}, "IPv6 is not available in this build"};
      }
      return Targets{{address_target(std::string(text.literal), *address)}, ""};
    }
    case net::HostText::Kind::bad_ipv4:
      return Targets{{}, "not a dotted IPv4 address"};
    case net::HostText::Kind::name:
      break;
  }
  // No value means that a lookup is needed, unlike an empty list, which is a final failure with
  // its reason.
  return std::nullopt;
}

}  // namespace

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
  // Only a result of 1 means that the text was read; anything else leaves the place without an
  // address.
  if (text_to_ipv4(place.host.c_str(), &read) != 1) {
    return std::nullopt;
  }
  std::copy_n(reinterpret_cast<const std::uint8_t*>(&read), 4, address.bytes.begin());
  return address;
}

bool needs_lookup(const Reach& reach) {
  // Without --resolve this is false before the text is even read. A malformed dotted address is no
  // name either, so it is never looked up.
  return reach.resolve && net::read_host_text(reach.host).kind == net::HostText::Kind::name;
}

std::vector<Target> places_found(const Reach& reach, net::LookedUp found, std::string& failure) {
  std::vector<Target> targets;
  failure = std::move(found.failure);
  // The system's resolver may give an address twice (glibc does for localhost, asked for IPv4
  // only, where the hosts file also maps it to ::1): each is tried once.
  for (const net::Address& address : found.addresses) {
    const auto taken = [&address](const Target& target) { return target.address == address; };
    if (of_family(address, reach.family) && std::none_of(targets.begin(), targets.end(), taken)) {
      targets.push_back(address_target(reach.host, address));
    }
  }
  return targets;
}

std::vector<Target> places_to_try(const Reach& reach, Resolver& resolver, std::string& failure) {
  std::optional<Targets> targets = places_as_written(reach, resolver);
  if (!targets) {
    return places_found(reach, resolver.look_up(reach.host, reach.family), failure);
  }
  // Overwrites whatever the caller's string held, with an empty text on success.
  failure = std::move(targets->failure);
  return std::move(targets->targets);
}

Connected connect_to_server(const Reach& reach, Resolver& resolver, Dialer& dialer, Pause& pause) {
  std::string lookup_failure;
  // The policy takes `lookup_failure` by reference, so it sees the text that places_to_try wrote,
  // whichever argument is evaluated first.
  ConnectPolicy policy(reach, places_to_try(reach, resolver, lookup_failure), lookup_failure,
                       pause.now());
  for (;;) {
    const ConnectPolicy::Next next = policy.next(pause.now());
    switch (next.kind) {
      case ConnectPolicy::Next::Kind::attempt:
        try {
          Connected made;
          made.connection = dialer.dial(*next.place, reach.port, next.bound);
          return made;
        } catch (const SocketTimeout& timeout) {
          policy.timed_out(timeout.description());
        } catch (const ConnectFailed& failure) {
          policy.refused(failure);
        } catch (const SocketException& failure) {
          // Takes what the two handlers above did not; each handler reports to the policy, which
          // decides at the next turn whether to go on.
          policy.failed(failure);
        }
        // Leaves the switch, not the loop: the policy is asked again with a fresh time.
        break;
      case ConnectPolicy::Next::Kind::pause:
        pause.sleep_for(next.pause);
        break;
      case ConnectPolicy::Next::Kind::give_up: {
        Connected result{nullptr, policy.last_timed_out(), policy.failure(), {}};
        for (const ConnectPolicy::Reason& reason : policy.reasons()) {
          // The policy keeps its lines without line feeds, while Connected promises them.
          result.reasons.push_back(reason.line + "\n");
        }
        return result;
      }
    }
  }
}
