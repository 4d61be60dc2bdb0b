// The one place that knows which system the socket code is built for: the real Winsock
// header on Windows, the POSIX layer elsewhere, and the few calls that differ between them.
#pragma once

#ifdef _WIN32
#include <winsock.h>
#else
#include "net/posix_winsock.h"
#endif

namespace net {

// The error number of the last failed socket call on this thread: the socket error that
// Winsock reports on Windows, errno elsewhere.
int last_socket_error();

// True when the last failed socket call was cut short by a signal and may simply be retried.
bool last_call_interrupted();

// Flags for every send: a peer that has gone away must be reported as an error, never
// kill the process with SIGPIPE.
int send_flags();

}  // namespace net
