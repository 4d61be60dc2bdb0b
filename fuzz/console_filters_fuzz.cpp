// The filters of a device console's bytes, the erase of a pager's prompt and the echo of a
// command, fed random bytes whole and in random receives: what each gives must not depend on the
// cuts. The first byte chooses the filter, the second the cuts; for the echo, the bytes up to
// the first zero byte are the command.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/core/echo_strip.h"
#include "client/core/pager_erase.h"

namespace {

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// Everything the filter gives for `bytes`, cut after each byte whose bit in `cuts` is set.
template <typename Filter>
std::string filtered(Filter& filter, std::string_view bytes, std::uint8_t cuts) {
  std::string out;
  std::size_t start = 0;
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    if ((cuts >> (at % 8) & 1) != 0 || at + 1 == bytes.size()) {
      out.append(filter.take(bytes.substr(start, at + 1 - start)));
      start = at + 1;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  const bool echo = (data[0] & 1) != 0;
  const std::uint8_t cuts = data[1];
  std::string_view bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (echo) {
    const std::size_t zero = bytes.find('\0');
    const std::string_view command = bytes.substr(0, zero);
    bytes = zero == std::string_view::npos ? std::string_view() : bytes.substr(zero + 1);
    EchoStrip whole;
    EchoStrip cut;
    whole.begin(command);
    cut.begin(command);
    require(filtered(cut, bytes, cuts) == filtered(whole, bytes, 0));
    return 0;
  }
  PagerErase whole;
  PagerErase cut;
  whole.begin();
  cut.begin();
  const std::string once = filtered(whole, bytes, 0);
  require(filtered(cut, bytes, cuts) == once);
  // What is left out is only erase: the rest of the bytes, the text's blanks given back, ends
  // them.
  require(bytes.size() >= once.size() && bytes.substr(bytes.size() - once.size()) == once);
  return 0;
}
