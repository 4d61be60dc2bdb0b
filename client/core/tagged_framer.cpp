// The tagged line.
#include "client/core/tagged_framer.h"

#include <utility>

namespace {

// True when `word`, the start of a tagged line after its tag, is the status `name` in any case,
// followed by a blank or the line's end ("a1 NO\r\n" as well as "a1 no such mailbox").
bool is_status(std::string_view word, std::string_view name) {
  if (word.size() < name.size()) {
    return false;
  }
  for (std::size_t i = 0; i < name.size(); ++i) {
    if ((word[i] & ~0x20) != name[i]) {
      return false;
    }
  }
  return word.size() == name.size() || word[name.size()] == ' ' || word[name.size()] == '\r' ||
         word[name.size()] == '\n';
}

}  // namespace

// Only the first bytes of each line are kept, as many as the tag and its word need.
LineJudge::Verdict TaggedFramer::verdict(std::string_view piece) {
  const std::size_t wanted = tag_.size() + 4;
  if (line_head_.size() < wanted) {
    line_head_.append(piece.substr(0, wanted - line_head_.size()));
  }
  if (piece.empty() || piece.back() != '\n') {
    return LineJudge::Verdict::none;
  }
  const std::string head = std::exchange(line_head_, {});
  if (head.compare(0, tag_.size(), tag_) != 0) {
    return LineJudge::Verdict::none;
  }
  const std::string_view word = std::string_view(head).substr(tag_.size());
  return is_status(word, "NO") || is_status(word, "BAD") ? LineJudge::Verdict::error
                                                         : LineJudge::Verdict::end;
}
