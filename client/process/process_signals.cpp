// Holding the stop signals while an answer is awaited.
#include "client/process/process_signals.h"

#include "net/stop_signals.h"

ProcessStopSignals::ProcessStopSignals() {
  net::catch_stop_signals();
}

ProcessStopSignals::~ProcessStopSignals() {
  net::restore_stop_signals();
}

void ProcessStopSignals::hold() {
  net::hold_stop_signals();
}

int ProcessStopSignals::held() const {
  return net::held_stop_signal();
}

int ProcessStopSignals::pending() const {
  return net::pending_stop_signal();
}

int ProcessStopSignals::release() {
  return net::release_stop_signals();
}

void end_with_signal(int signal) {
  net::end_with_signal(signal);
}
