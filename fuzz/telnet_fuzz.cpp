// The telnet filter fed the bytes in random receives, against a reference that reads them all at
// once: the data and the replies must be the same, whatever the cuts.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/core/telnet.h"

namespace {

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

constexpr unsigned char iac = 255;

// Everything at once: data to keep, commands out, options answered as a line-mode client does.
void reference(std::string_view bytes, std::string& data, std::string& replies) {
  std::array<bool, 256> enabled{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte != iac) {
      if (byte != 0) {
        data += bytes[i];
      }
      continue;
    }
    if (++i == bytes.size()) {
      return;
    }
    const auto command = static_cast<unsigned char>(bytes[i]);
    if (command == iac) {
      data += bytes[i];
    } else if (command >= 251 && command <= 254) {
      if (++i == bytes.size()) {
        return;
      }
      const auto option = static_cast<unsigned char>(bytes[i]);
      const bool wanted = option == 1 || option == 3;
      const auto answer = [&](unsigned char verb) {
        replies += static_cast<char>(iac);
        replies += static_cast<char>(verb);
        replies += static_cast<char>(option);
      };
      if (command == 251 && !enabled[option]) {
        enabled[option] = wanted;
        answer(wanted ? 253 : 254);
      } else if (command == 252 && enabled[option]) {
        enabled[option] = false;
        answer(254);
      } else if (command == 253) {
        answer(252);
      }
    } else if (command == 250) {
      // A subnegotiation, to IAC SE; IAC IAC inside it is one byte of it.
      for (++i; i + 1 < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) == iac) {
          if (static_cast<unsigned char>(bytes[i + 1]) == 240) {
            ++i;
            break;
          }
          ++i;
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) {
    return 0;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::uint32_t state = data[0] | 1u;
  TelnetFilter filter;
  std::string got_data, got_replies;
  for (std::size_t at = 0; at < bytes.size();) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t piece = std::min<std::size_t>(1 + state % 8, bytes.size() - at);
    filter.take(bytes.substr(at, piece), got_data, got_replies);
    at += piece;
  }
  std::string want_data, want_replies;
  reference(bytes, want_data, want_replies);
  // The reference stops at an unfinished command; the filter keeps it for the next receive.
  require(got_data == want_data);
  require(got_replies == want_replies);
  return 0;
}
