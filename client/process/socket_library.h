// The platform's socket library, started for version 1.1 for the life of the object.
#pragma once

#include <string>

#include "net/platform.h"

// True when the granted version is exactly 1.1: major 1 in the low byte, minor 1 in the high.
bool granted_version_is_1_1(WORD granted);

// Why a start-up that returned `result` and granted `granted` failed; empty when it did not.
std::string start_failure(int result, WORD granted);

class SocketLibrary {
 public:
  // Asks for version 1.1. When the library grants another version it is shut down again.
  SocketLibrary();
  ~SocketLibrary();

  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;

  bool started() const { return started_; }

  // Why the library could not be started, for the one line that says so.
  const std::string& failure() const { return failure_; }

 private:
  bool started_ = false;
  std::string failure_;
};
