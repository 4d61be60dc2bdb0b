// The process's own stop signals (SIGINT, SIGTERM, SIGHUP) on each system. On Windows they keep
// their usual effect, and nothing is ever held.
#pragma once

namespace net {

// Catches each stop signal that the process was not started ignoring; restore_stop_signals()
// gives each back its usual effect.
void catch_stop_signals();
void restore_stop_signals();

// From now on a stop signal is taken only inside a wait for a socket, which it ends, and kept
// for held_stop_signal(); caught outside one, a signal has its usual effect.
void hold_stop_signals();
// The signal taken while held, or 0.
int held_stop_signal();
// That, or one that has come but is not taken yet; 0 for none.
int pending_stop_signal();
// Stops holding them; gives the one taken meanwhile, or 0.
int release_stop_signals();

// Ends the process with `signal` as if it had never been caught.
[[noreturn]] void end_with_signal(int signal);

}  // namespace net
