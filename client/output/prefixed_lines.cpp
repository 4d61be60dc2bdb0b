// The lines of one target among many.
#include "client/output/prefixed_lines.h"

// Splits text that arrives in arbitrary chunks into prefixed lines, appended to the caller's
// string. An unfinished line waits in partial_ until a line feed, a full piece or finish() sends
// it out, while continued_ selects the prefix for what follows a cut.
PrefixedLines::PrefixedLines(std::string prefix, std::size_t piece)
    : prefix_(std::move(prefix)), piece_(piece) {
  const bool named = prefix_.size() >= 2 && prefix_.compare(prefix_.size() - 2, 2, ": ") == 0;
  continuation_ = (named ? prefix_.substr(0, prefix_.size() - 2) : prefix_) + "+ ";
}

// Pieces are cut at the same bytes however the text comes.
void PrefixedLines::take(std::string_view text, std::string& out) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::size_t before_feed = end == std::string_view::npos ? text.size() : end;
    // This cannot wrap below zero: text joins partial_ only when it fits in the room left.
    const std::size_t room = piece_ - partial_.size();
    // A line of exactly piece_ bytes still goes out whole; with a piece of 4, "abcdef" goes out as
    // "abcd" and then "ef".
    if (before_feed > room) {
      out.append(prefix()).append(partial_).append(text.substr(0, room)).append("\n");
      partial_.clear();
      continued_ = true;
      text.remove_prefix(room);
      continue;
    }
    if (end == std::string_view::npos) {
      partial_.append(text);
      return;
    }
    out.append(prefix()).append(partial_).append(text.substr(0, end + 1));
    partial_.clear();
    continued_ = false;
    text.remove_prefix(end + 1);
  }
}

void PrefixedLines::finish(std::string& out) {
  if (!partial_.empty()) {
    out.append(prefix()).append(partial_).append("\n");
    partial_.clear();
  }
  continued_ = false;
}

void PrefixedLines::failure(std::string_view line, std::string& out) {
  finish(out);
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  out.append(prefix_).append("! ").append(line).append("\n");
}
