// Lines for the command loop from a text in a test, as a pipe would give them.
#pragma once

#include <string>
#include <vector>

#include "client/terminal/line_reader.h"

class FakeLineReader : public LineReader {
 public:
  // `input` is split at line feeds; a last line without one is still a line.
  explicit FakeLineReader(std::string input) : input_(std::move(input)) {}

  bool read_line(std::string& line) override {
    if (position_ >= input_.size()) {
      return false;
    }
    const std::size_t end = std::min(input_.find('\n', position_), input_.size());
    line = input_.substr(position_, end - position_);
    position_ = end + 1;
    return true;
  }

  void remember(const std::string& typed) override { remembered.push_back(typed); }
  bool line_at_hand() const override { return at_hand; }

  std::vector<std::string> remembered;
  bool at_hand = false;  // as a pipe's lines already read, or -c commands

 private:
  std::string input_;
  std::size_t position_ = 0;
};
