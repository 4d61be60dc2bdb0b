// The server's echo of a command at the start of its answer, left out: the line up to its first
// line feed, when what a terminal shows of it is the command, however it was drawn (QEMU's monitor
// draws "i", "in", "inf", ... each behind ESC [ K and ESC [ D). Anything else is the answer's, and
// goes on whole. No I/O here.
#pragma once

#include <string>
#include <string_view>

class EchoStrip {
 public:
  // `command` was sent: the answer's first line may be its echo.
  void begin(std::string_view command);

  // `bytes` less the echo; a view of `bytes` or of the filter's own buffer, to the next call.
  // The first line is held until its line feed comes, or it is too long to be an echo.
  std::string_view take(std::string_view bytes);

 private:
  bool is_echo(std::string_view line) const;

  std::string command_;
  bool looking_ = false;
  std::string held_;
};
