// Addresses and host texts: how --resolve sorts a host text, and how an address is written.
#include "net/address.h"

#include <gtest/gtest.h>

namespace {

using Kind = net::HostText::Kind;

TEST(HostText, IsSortedWithoutAnyLookup) {
  const struct {
    const char* text;
    Kind kind;
    const char* literal;  // the IPv6 text without brackets, or the address read
  } cases[] = {
      {"127.0.0.1", Kind::ipv4, "127.0.0.1"},
      {"127.0.0.200", Kind::ipv4, "127.0.0.200"},
      {"localhost", Kind::name, "localhost"},
      {"device01", Kind::name, "device01"},
      {"rack-7.lab", Kind::name, "rack-7.lab"},
      {"::1", Kind::ipv6, "::1"},
      {"[::1]", Kind::ipv6, "::1"},
      {"fe80::1%lo", Kind::ipv6, "fe80::1%lo"},
      // Digits and dots that are not four parts of 0 to 255 are never handed to a resolver.
      {"127.0.0.01", Kind::bad_ipv4, ""},
      {"127.1", Kind::bad_ipv4, ""},
      {"127.0.0.256", Kind::bad_ipv4, ""},
      {"127.0.0.1.", Kind::bad_ipv4, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const net::HostText host = net::read_host_text(c.text);
    EXPECT_EQ(host.kind, c.kind);
    if (c.kind == Kind::ipv4) {
      EXPECT_EQ(net::address_text(host.address), c.literal);
    } else if (c.kind != Kind::bad_ipv4) {
      EXPECT_EQ(host.literal, c.literal);
    }
  }
}

TEST(AddressText, WritesIpv6AsRfc5952Has) {
  const struct {
    std::array<std::uint8_t, 16> bytes;
    const char* text;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "::1"},
      {{}, "::"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8::1"},
      // The longest run of zero groups is shortened, the first of two as long; one alone stays.
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:db8:0:1::1"},
      {{0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}, "2001:0:0:1::1"},
      {{0x20, 0x01, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1}, "2001::1:0:0:1:1"},
      {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1}, "2001:db8:0:1:1:1:1:1"},
      {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xab, 0xcd, 0, 0x0f}, "fe80::abcd:f"},
  };
  for (const auto& c : cases) {
    net::Address address;
    address.family = net::Family::v6;
    address.bytes = c.bytes;
    EXPECT_EQ(net::address_text(address), c.text);
  }
}

}  // namespace
