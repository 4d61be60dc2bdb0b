// A console that keeps what it was given, and what of it was written out.
#pragma once

#include <string>

#include "client/console.h"

class StringConsole : public Console {
 public:
  void put(std::string_view text) override { text_.append(text); }
  void write_out() override { written_out_ = text_; }
  int failure() const override { return failure_; }

  const std::string& text() const { return text_; }
  const std::string& written_out() const { return written_out_; }

  // From now on the console fails with `error`.
  void fail(int error) { failure_ = error; }

 private:
  std::string text_;
  std::string written_out_;
  int failure_ = 0;
};
