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
    came_ = false;
    at_device_now_ = read_ < at_device.size() ? at_device[read_] : AtDevice{};
    ++read_;
    return true;
  }
  std::string_view passed_key() const override { return at_device_now_.key; }
  std::string_view held_by_device() const override { return at_device_now_.held; }

  void remember(const std::string& typed) override { remembered.push_back(typed); }
  bool line_at_hand() const override { return at_hand || came_; }
  std::optional<SOCKET> input_handle() const override { return SOCKET{}; }

  bool take_stop(int signal) override { return take_stops && signal != 0; }
  bool read_secret(std::string& secret) override {
    secret = typed_secret;
    return !secret.empty();
  }

  // The next line has been typed: the wait for it ends.
  void came() { came_ = true; }

  // Of each line in turn, as a device console's help key leaves it.
  struct AtDevice {
    std::string key;   // typed in place of Enter
    std::string held;  // by the device already
  };
  std::vector<AtDevice> at_device;
  std::vector<std::string> remembered;
  bool take_stops = false;   // as a terminal's Ctrl-C on a half-typed line
  std::string typed_secret;  // the password typed when one is asked for; none when empty
  bool at_hand = true;       // as a pipe's lines already read, or -c commands; else each is typed
                             // once the server waits for the client

 private:
  std::string input_;
  std::size_t position_ = 0;
  bool came_ = false;
  std::size_t read_ = 0;
  AtDevice at_device_now_;
};
