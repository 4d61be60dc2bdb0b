// An IP address of either family, apart from any system's socket records, and its text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace net {

enum class Family { any, v4, v6 };

struct Address {
  Family family = Family::v4;
  std::array<std::uint8_t, 16> bytes{};  // in network order; an IPv4 address in the first four
  std::uint32_t scope = 0;               // the interface of an IPv6 link-local address
};

inline bool operator==(const Address& a, const Address& b) {
  return a.family == b.family && a.bytes == b.bytes && a.scope == b.scope;
}

// The address as people write it: 127.0.0.1, or ::1 with the longest run of zero groups
// shortened, as RFC 5952 has it.
std::string address_text(const Address& address);

// What a host text is, as --resolve reads it.
struct HostText {
  enum class Kind {
    ipv4,      // a dotted IPv4 address: `address`
    ipv6,      // an IPv6 address, with or without brackets: `literal` without them
    bad_ipv4,  // digits and dots, but not a dotted IPv4 address
    name,      // anything else, to be looked up
  };
  Kind kind;
  Address address;
  std::string_view literal;
};

// Sorts `text`. A text of digits and dots that is not four parts of 0 to 255 is not looked up:
// a system resolver would read 0127.0.0.1 as octal, or 127.1 as 127.0.0.1, where people meant
// neither.
HostText read_host_text(std::string_view text);

}  // namespace net
