// Keeps the text of the console's current line: everything printed since the last line feed.
#pragma once

#include <streambuf>
#include <string>

// A stream buffer that passes everything on to `target` unchanged and remembers the current
// line, so that a line editor can be given the prompt that is already on the screen.
class ScreenLineTracker : public std::streambuf {
 public:
  explicit ScreenLineTracker(std::streambuf* target) : target_(target) {}

  const std::string& current_line() const { return line_; }

  // The cursor has moved to a new line by other means (the editor echoed the Enter key).
  void start_new_line() { line_.clear(); }

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize size) override;
  int sync() override { return target_->pubsync(); }

 private:
  void track(const char* text, std::size_t size);

  std::streambuf* target_;
  std::string line_;
};
