// Keeping the console's current line.
#include "client/terminal/screen_line.h"

namespace {

// A longer line wraps on any terminal; its start is not on the cursor's row anyway.
constexpr std::size_t kept = 4096;

}  // namespace

void ScreenLine::take(std::string_view text) {
  const auto last_line_feed = text.rfind('\n');
  if (last_line_feed != std::string_view::npos) {
    line_.clear();
    text.remove_prefix(last_line_feed + 1);
  }
  line_.append(text);
  if (line_.size() > kept) {
    line_.erase(0, line_.size() - kept);
  }
}
