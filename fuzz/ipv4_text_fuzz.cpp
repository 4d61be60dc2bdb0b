// Properties of the host text conversion over any input: a rejected text leaves the field as
// it was, and an accepted one converts again, printed as four parts, to the same address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/ipv4_text.h"

namespace {

const unsigned char sentinel[4] = {0xA5, 0x5A, 0xC3, 0x3C};

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // read up to a zero byte
  in_addr field;
  std::memcpy(&field, sentinel, sizeof sentinel);
  const int result = text_to_ipv4(text.c_str(), &field);
  unsigned char bytes[4];
  std::memcpy(bytes, &field, sizeof bytes);
  if (result == 0) {
    require(std::memcmp(bytes, sentinel, sizeof bytes) == 0);
    return 0;
  }
  require(result == 1);
  char printed[16];
  std::snprintf(printed, sizeof printed, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
  in_addr again;
  std::memcpy(&again, sentinel, sizeof sentinel);
  require(text_to_ipv4(printed, &again) == 1);
  require(std::memcmp(&again, bytes, sizeof bytes) == 0);
  return 0;
}
