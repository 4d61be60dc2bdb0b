// What the system tells of a TCP connection beyond the socket calls, where it tells it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace net {

// How many of the bytes sent on `fd` the peer has not acknowledged yet; nothing where the system
// does not tell.
std::optional<std::uint64_t> unacknowledged_bytes(int fd);

// The fewest bytes a full segment of the connection carries either way, before its options: the
// smallest of its own segment size and the peer's advertised one, of those the system tells, and
// `otherwise`, where it tells neither of them.
std::size_t segment_size(int fd, std::size_t otherwise);

}  // namespace net
