// The lines of one target among many: each whole line goes out at once behind the target's name,
// so that lines of different targets never mix within a line. No I/O here.
#pragma once

#include <string>
#include <string_view>

class PrefixedLines {
 public:
  explicit PrefixedLines(std::string prefix) : prefix_(std::move(prefix)) {}

  // Appends to `out` every line that `text` completes, each behind the prefix; the rest of a
  // line waits for its end.
  void take(std::string_view text, std::string& out);
  // The line that waits, if one does, with the line feed it lacked.
  void finish(std::string& out);
  // A line of its own, after the one that waits: "PREFIX! LINE".
  void failure(std::string_view line, std::string& out);

 private:
  std::string prefix_;
  std::string partial_;
};
