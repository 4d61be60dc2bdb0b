// Taking event lines out of the answers.
#include "client/core/event_lines.h"

namespace {

constexpr std::size_t most_held = std::size_t{1} << 20;

}  // namespace

EventLines::EventLines(const LinePattern& pattern) : scan_(pattern) {}

void EventLines::take(std::string_view bytes, std::vector<Piece>& pieces) {
  pieces.clear();
  const auto answer = [&pieces](std::string_view text) {
    if (text.empty()) {
      return;
    }
    if (pieces.empty() || pieces.back().event) {
      pieces.push_back({false, {}});
    }
    pieces.back().text.append(text);
  };
  while (!bytes.empty()) {
    const std::size_t feed = bytes.find('\n');
    const std::size_t size = feed == std::string_view::npos ? bytes.size() : feed + 1;
    std::string_view piece = bytes.substr(0, size);
    bytes.remove_prefix(size);
    const bool ends = feed != std::string_view::npos;
    if (!passing_) {
      // The pattern sees the line without its line feed, and without a carriage return before
      // it, as an end line's does.
      std::string_view text = ends ? piece.substr(0, piece.size() - 1) : piece;
      if (return_held_ && !(ends && text.empty())) {
        scan_.take("\r");  // it was the line's, not its line end's
      }
      return_held_ = false;
      if (!text.empty() && text.back() == '\r') {
        text.remove_suffix(1);
        return_held_ = !ends;  // it may be the line end's, which the next bytes tell
      }
      scan_.take(text);
      held_.append(piece);
      if (ends && scan_.found()) {
        pieces.push_back({true, std::move(held_)});
        held_.clear();
        return_held_ = false;
        scan_.restart();
        continue;
      }
      const bool hopeless = scan_.settled() && !scan_.found();
      if (!ends && !hopeless && held_.size() <= most_held) {
        continue;  // it may still be one
      }
      answer(held_);
      held_.clear();
      passing_ = !ends;
      return_held_ = false;
      if (ends) {
        scan_.restart();
      }
      continue;
    }
    answer(piece);
    if (ends) {
      passing_ = false;
      scan_.restart();
    }
  }
}
