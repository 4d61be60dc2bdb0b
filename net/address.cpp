// Addresses and their texts.
#include "net/address.h"

#include <cstring>

#include "net/byte_class.h"
#include "net/ipv4_text.h"

namespace net {

namespace {

std::string ipv4_text(const Address& address) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    text.append(i == 0 ? "" : ".").append(std::to_string(address.bytes[i]));
  }
  return text;
}

// The scope is not written: link-local addresses that differ only in it give the same text.
std::string ipv6_text(const Address& address) {
  unsigned groups[8];
  for (int i = 0; i < 8; ++i) {
    groups[i] = static_cast<unsigned>(address.bytes[2 * i] << 8 | address.bytes[2 * i + 1]);
  }
  // The first of the longest runs of two or more zero groups becomes "::".
  int best = -1, best_length = 1;
  // Each pass jumps over a whole run, and the strict comparison keeps the earlier of equals: in
  // 2001:db8:0:0:1:0:0:1 the runs at 2 and 5 are both two long, so best stays 2.
  for (int i = 0; i < 8;) {
    int length = 0;
    while (i + length < 8 && groups[i + length] == 0) {
      ++length;
    }
    if (length > best_length) {
      best = i;
      best_length = length;
    }
    i += length > 0 ? length : 1;
  }
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  for (int i = 0; i < 8; ++i) {
    if (i == best) {
      text += "::";
      // The loop's own step passes the last group of the run: from 2 with length 2, i becomes 3,
      // then 4.
      i += best_length - 1;
      continue;
    }
    if (!text.empty() && text.back() != ':') {
      text += ':';
    }
    bool started = false;
    // Leading zeros are dropped, but the last digit is written even when zero: 0x0db8 gives db8, 0
    // gives 0.
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = groups[i] >> shift & 0xf;
      if (digit != 0 || started || shift == 0) {
        text += digits[digit];
        started = true;
      }
    }
  }
  return text;
}

bool digits_and_dots(std::string_view text) {
  for (const char c : text) {
    if (!is_decimal_digit(c) && c != '.') {
      return false;
    }
  }
  return !text.empty();
}

}  // namespace

std::string address_text(const Address& address) {
  return address.family == Family::v6 ? ipv6_text(address) : ipv4_text(address);
}

HostText read_host_text(std::string_view text) {
  HostText host{HostText::Kind::name, {}, text};
  // A colon alone decides; whether the literal is a valid address is not checked here. It views
  // the caller's bytes, which must outlive the result.
  if (text.find(':') != std::string_view::npos) {
    host.kind = HostText::Kind::ipv6;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
      host.literal = text.substr(1, text.size() - 2);
    }
    return host;
  }
  in_addr ipv4{};
  // The conversion reads up to a whitespace byte; a name holds none, so the whole text is read.
  const std::string terminated(text);
  // The conversion would accept localhost, which here stays a name, and would stop at a zero byte,
  // judging only what precedes it.
  if (terminated != "localhost" && terminated.find('\0') == std::string::npos &&
      text_to_ipv4(terminated.c_str(), &ipv4) == 1) {
    host.kind = HostText::Kind::ipv4;
    std::memcpy(host.address.bytes.data(), &ipv4, 4);
    return host;
  }
  if (digits_and_dots(text)) {
    host.kind = HostText::Kind::bad_ipv4;
  }
  return host;
}

}  // namespace net
