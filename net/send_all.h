// Sending a whole buffer over a blocking socket.
#pragma once

#include <cstddef>

#include "net/platform.h"

namespace net {

// Sends all `size` bytes of `data`, calling the platform send again for whatever a call
// did not take and retrying calls cut short by a signal. Returns false when the platform
// reports an error; the bytes after that point are not sent.
bool send_all(SOCKET handle, const char* data, std::size_t size);

}  // namespace net
