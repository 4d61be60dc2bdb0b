// The lines of one target among many.
#include "client/output/prefixed_lines.h"

void PrefixedLines::take(std::string_view text, std::string& out) {
  while (!text.empty()) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) {
      partial_.append(text);
      return;
    }
    out.append(prefix_).append(partial_).append(text.substr(0, end + 1));
    partial_.clear();
    text.remove_prefix(end + 1);
  }
}

void PrefixedLines::finish(std::string& out) {
  if (!partial_.empty()) {
    out.append(prefix_).append(partial_).append("\n");
    partial_.clear();
  }
}

void PrefixedLines::failure(std::string_view line, std::string& out) {
  finish(out);
  if (!line.empty() && line.back() == '\n') {
    line.remove_suffix(1);
  }
  out.append(prefix_).append("! ").append(line).append("\n");
}
