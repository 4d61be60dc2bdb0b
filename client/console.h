// Where the dialogue with the user goes: the prompts, the answers shown and the failure lines.
#pragma once

#include <string_view>

class Console {
 public:
  virtual ~Console() = default;

  virtual void put(std::string_view text) = 0;
};

// Standard output, through the standard output stream: standard input is tied to it, so what
// was put is on the screen before a line is read.
class StandardOutput : public Console {
 public:
  void put(std::string_view text) override;
};
