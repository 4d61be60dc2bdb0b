// Passing output on while keeping its current line.
#include "client/screen_line.h"

#include <cstring>

namespace {

// A longer line wraps on any terminal; its start is not on the cursor's row anyway.
constexpr std::size_t kept = 4096;

}  // namespace

ScreenLineTracker::int_type ScreenLineTracker::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) {
    return traits_type::not_eof(c);
  }
  const char byte = traits_type::to_char_type(c);
  track(&byte, 1);
  return target_->sputc(byte);
}

std::streamsize ScreenLineTracker::xsputn(const char* text, std::streamsize size) {
  track(text, static_cast<std::size_t>(size));
  return target_->sputn(text, size);
}

void ScreenLineTracker::track(const char* text, std::size_t size) {
  const void* found = nullptr;
  for (const char* end = text + size;
       (found = std::memchr(text, '\n', static_cast<std::size_t>(end - text))) != nullptr;) {
    line_.clear();
    text = static_cast<const char*>(found) + 1;
    size = static_cast<std::size_t>(end - text);
  }
  line_.append(text, size);
  if (line_.size() > kept) {
    line_.erase(0, line_.size() - kept);
  }
}
