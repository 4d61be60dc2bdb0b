// The process's own SIGINT, SIGTERM and SIGHUP, held while an answer is awaited.
#pragma once

#include "client/drive/stop_signals.h"

// The process's own stop signals, caught for the life of the object. A signal that the process
// was started ignoring stays ignored. On Windows they keep their usual effect.
class ProcessStopSignals : public StopSignals {
 public:
  ProcessStopSignals();
  ~ProcessStopSignals() override;

  ProcessStopSignals(const ProcessStopSignals&) = delete;
  ProcessStopSignals& operator=(const ProcessStopSignals&) = delete;

  void hold() override;
  int held() const override;
  int pending() const override;
  int release() override;
};

// Ends the process with `signal` as if it had never been caught.
[[noreturn]] void end_with_signal(int signal);
