// A receive's room: the caller's own string while it holds a whole receive's room, scratch
// otherwise; either way the chunk ends up with exactly the bytes that came.
#include "net/receive_room.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Plays receives of the given texts into one chunk, as the socket does, and checks each.
TEST(ReceiveRoom, EachChunkHoldsWhatCameWhateverCameBefore) {
  constexpr std::size_t size = 8;
  net::ReceiveRoom room;
  std::string chunk;
  const struct {
    std::string bytes;  // empty: the receive failed or found nothing
    bool direct;        // it went straight into the chunk's own storage
  } receives[] = {{"ab", false},
                  {"12345678", false},
                  {"ABCDEFGH", true},
                  {"xyz", true},
                  {"", false},
                  {"12345678", false},
                  {std::string("a\0b", 3), true}};
  for (const auto& r : receives) {
    char* into = room.room(chunk, size);
    EXPECT_EQ(into == chunk.data(), r.direct) << r.bytes;
    std::memcpy(into, r.bytes.data(), r.bytes.size());
    room.took(chunk, r.bytes.empty() ? -1 : static_cast<long>(r.bytes.size()));
    EXPECT_EQ(chunk, r.bytes);
  }
}

}  // namespace
