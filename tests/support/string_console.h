// A console that keeps what it was given.
#pragma once

#include <string>

#include "client/console.h"

class StringConsole : public Console {
 public:
  void put(std::string_view text) override { text_.append(text); }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};
