// The stop signals on Windows, which keep their usual effect: nothing is caught or held.
#include <csignal>
#include <cstdlib>

#include "net/stop_signals.h"

namespace net {

void catch_stop_signals() {}
void restore_stop_signals() {}
void hold_stop_signals() {}

int held_stop_signal() {
  return 0;
}

int pending_stop_signal() {
  return 0;
}

int release_stop_signals() {
  return 0;
}

void end_with_signal(int signal) {
  std::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace net
