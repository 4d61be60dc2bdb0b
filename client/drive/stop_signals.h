// SIGINT, SIGTERM and SIGHUP, as a driver sees them. While an answer is awaited they are held, so
// that what has arrived is written out and the redirect file closed before the run ends with the
// signal; at any other time they act at once, as usual.
#pragma once

class StopSignals {
 public:
  virtual ~StopSignals() = default;

  // From now on a stop signal is held.
  virtual void hold() = 0;

  // The signal held since hold(), 0 when none came.
  virtual int held() const = 0;

  // The signal held, or one that has come and is still to be taken by the next wait: a loop that
  // is busy between waits asks this before it sends anything more. 0 when none.
  virtual int pending() const { return held(); }

  // Ends the holding and gives the signal held meanwhile, 0 when none came: the caller ends the
  // run with it. From now on a stop signal acts at once.
  virtual int release() = 0;
};
