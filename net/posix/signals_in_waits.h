// The signal mask that every wait of the POSIX layer runs with, shared by its pollers.
#pragma once

#include <signal.h>

namespace net {

// The mask from before deliver_signals_only_in_waits(), while it holds; nullptr otherwise, for
// the mask of the moment.
const sigset_t* signals_in_waits();

}  // namespace net
