// Markers across chunks.
#include "client/core/end_markers.h"

#include <algorithm>

namespace {

// True when `text` ends with `marker`. Byte by byte: a marker is a few bytes, and this runs for
// every chunk.
inline bool ends_alone(std::string_view text, std::string_view marker) {
  if (text.size() < marker.size()) {
    return false;
  }
  const char* end = text.data() + text.size() - marker.size();
  for (std::size_t i = 0; i < marker.size(); ++i) {
    if (end[i] != marker[i]) {
      return false;
    }
  }
  return true;
}

// As many bytes of the earlier chunks as the longest marker needs: all but its last.
std::size_t tail_for(const AnswerRules& rules) {
  const std::size_t longest =
      std::max(rules.end_marker.size(), rules.error_marker ? rules.error_marker->size() : 0);
  return longest > 0 ? longest - 1 : 0;
}

}  // namespace

EndMarkers::EndMarkers(const AnswerRules& rules) : tail_wanted_(tail_for(rules)) {}

bool EndMarkers::end_with(std::string_view chunk, std::string_view marker) const {
  return chunk.size() >= marker.size() ? ends_alone(chunk, marker) : ends_across(chunk, marker);
}

// True when `chunk`, shorter than `marker`, ends it and the earlier chunks' tail holds the rest.
bool EndMarkers::ends_across(std::string_view chunk, std::string_view marker) const {
  const std::size_t earlier = marker.size() - chunk.size();
  return tail_.size() >= earlier &&
         std::string_view(tail_).substr(tail_.size() - earlier) == marker.substr(0, earlier) &&
         marker.substr(earlier) == chunk;
}

std::size_t EndMarkers::first_end(std::string_view chunk, std::string_view marker) const {
  if (marker.empty()) {
    return std::string_view::npos;
  }
  // A marker begun in the tail ends sooner than any in the chunk alone; the most of it in the
  // tail, the soonest.
  for (std::size_t earlier = std::min(marker.size() - 1, tail_.size()); earlier > 0; --earlier) {
    const std::size_t rest = marker.size() - earlier;
    if (rest <= chunk.size() &&
        std::string_view(tail_).substr(tail_.size() - earlier) == marker.substr(0, earlier) &&
        chunk.substr(0, rest) == marker.substr(earlier)) {
      return rest;
    }
  }
  const std::size_t found = chunk.find(marker);
  return found == std::string_view::npos ? found : found + marker.size();
}

void EndMarkers::keep(std::string_view bytes) {
  const std::size_t wanted = tail_wanted_;
  if (bytes.size() >= wanted && tail_.size() == wanted) {
    // The usual chunk: the same few bytes each time, copied over the last ones, with no call
    // into the string's code.
    const char* last = bytes.data() + bytes.size() - wanted;
    for (std::size_t i = 0; i < wanted; ++i) {
      tail_[i] = last[i];
    }
    return;
  }
  if (bytes.size() >= wanted) {
    tail_.assign(bytes.substr(bytes.size() - wanted));
    return;
  }
  tail_.append(bytes);
  if (tail_.size() > wanted) {
    tail_.erase(0, tail_.size() - wanted);
  }
}
