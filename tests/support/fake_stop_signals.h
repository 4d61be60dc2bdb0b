// Stop signals that a test raises itself.
#pragma once

#include <utility>

#include "client/drive/stop_signals.h"

class FakeStopSignals : public StopSignals {
 public:
  void hold() override {
    holding_ = true;
    ++holds_;
  }
  int held() const override { return holding_ ? raised_ : 0; }
  // The signal held is let through: it has had its effect once given.
  int release() override {
    holding_ = false;
    return std::exchange(raised_, 0);
  }

  // A signal comes; it is held when the loop holds them.
  void raise(int signal) { raised_ = signal; }

  bool holding() const { return holding_; }
  // How many times the loop began to hold them.
  int holds() const { return holds_; }

 private:
  int holds_ = 0;
  bool holding_ = false;
  int raised_ = 0;
};
