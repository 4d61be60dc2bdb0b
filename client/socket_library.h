// The platform's socket library, started for version 1.1 for the life of the object.
#pragma once

#include "net/platform.h"

// True when the granted version is exactly 1.1: major 1 in the low byte, minor 1 in the high.
bool granted_version_is_1_1(WORD granted);

class SocketLibrary {
 public:
  // Asks for version 1.1. When the library grants another version it is shut down again.
  SocketLibrary();
  ~SocketLibrary();

  SocketLibrary(const SocketLibrary&) = delete;
  SocketLibrary& operator=(const SocketLibrary&) = delete;

  bool started() const { return started_; }

 private:
  bool started_ = false;
};
