// A console that gathers what is put, for text that must go out whole.
#pragma once

#include <string>
#include <string_view>

#include "client/output/console.h"

class GatheredText : public Console {
 public:
  void put(std::string_view text) override { text_.append(text); }
  void write_out() override {}
  int failure() const override { return 0; }
  std::string& text() { return text_; }

 private:
  std::string text_;
};
