// Lines from the command line's -c commands, in place of standard input.
#pragma once

#include <string_view>
#include <vector>

#include "client/line_reader.h"

class CommandListReader : public LineReader {
 public:
  explicit CommandListReader(std::vector<std::string_view> commands)
      : commands_(std::move(commands)) {}

  bool read_line(std::string& line) override {
    if (next_ == commands_.size()) {
      return false;
    }
    line.assign(commands_[next_++]);
    return true;
  }

 private:
  std::vector<std::string_view> commands_;
  std::size_t next_ = 0;
};
