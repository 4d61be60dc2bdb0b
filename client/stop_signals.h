// SIGINT, SIGTERM and SIGHUP. While an answer is awaited they are held, so that the client can
// write out what has arrived and close the redirect file before the run ends with the signal;
// at any other time they act at once, as usual.
#pragma once

class StopSignals {
 public:
  virtual ~StopSignals() = default;

  // From now on a stop signal is held.
  virtual void hold() = 0;

  // The signal held since hold(), 0 when none came.
  virtual int held() const = 0;

  // Ends the holding and gives the signal held meanwhile, 0 when none came: the caller ends the
  // run with it. From now on a stop signal acts at once.
  virtual int release() = 0;
};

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
  int release() override;
};

// Ends the process with `signal` as if it had never been caught.
[[noreturn]] void end_with_signal(int signal);
