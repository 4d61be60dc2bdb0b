// The text of the console's current line: everything printed since the last line feed. No I/O
// here.
#pragma once

#include <string>
#include <string_view>

#include "client/output/console.h"

class ScreenLine : public ConsoleWatcher {
 public:
  // Takes what was printed.
  void take(std::string_view text) override;

  const std::string& current() const { return line_; }

  // The cursor has moved to a new line by other means (an editor echoed the Enter key).
  void start_new_line() { line_.clear(); }

 private:
  std::string line_;
};
