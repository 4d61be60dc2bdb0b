// The lines of one target among many: each whole line goes out at once behind the target's name,
// so that lines of different targets never mix within a line. A line longer than a piece goes
// out a piece at a time, so that a target cannot fill the memory with one line: the pieces after
// the first have "+ " in place of the ": " behind the name ("h:1+ "). No I/O here.
#pragma once

#include <string>
#include <string_view>

class PrefixedLines {
 public:
  static constexpr std::size_t longest_piece = 1 << 20;

  // `prefix` is the target's name and ": ".
  explicit PrefixedLines(std::string prefix, std::size_t piece = longest_piece);

  // Appends to `out` every line that `text` completes, each behind the prefix; the rest of a
  // line waits for its end.
  void take(std::string_view text, std::string& out);
  // The line that waits, if one does, with the line feed it lacked.
  void finish(std::string& out);
  // A line of its own, after the one that waits: "PREFIX! LINE".
  void failure(std::string_view line, std::string& out);

 private:
  const std::string& prefix() const { return continued_ ? continuation_ : prefix_; }

  std::string prefix_;
  std::string continuation_;  // of the pieces after a line's first
  std::size_t piece_;
  std::string partial_;
  bool continued_ = false;  // the line that waits began in a piece that went out
};
