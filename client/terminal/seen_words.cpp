// Keeping the words seen.
#include "client/terminal/seen_words.h"

#include <algorithm>
#include <utility>

namespace {

// Commands, interface names, addresses and paths of a device: letters and digits with the joints
// they are written with.
bool in_word(char byte) {
  // Unsigned, since bytes from 0x80 up, as in UTF-8 letters, are negative where char is signed.
  const auto c = static_cast<unsigned char>(byte);
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-' || c == '.' || c == ':' || c == '/' || c >= 0x80;
}

constexpr std::size_t shortest = 2;
constexpr std::size_t longest = 64;

}  // namespace

void SeenWords::take(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!in_word(text[at])) {
      if (!partial_.empty()) {
        keep(std::exchange(partial_, {}));
      }
      ++at;
      continue;
    }
    const std::size_t begin = at;
    while (at < text.size() && in_word(text[at])) {
      ++at;
    }
    // Bounds the memory of an endless word, yet leaves it over the limit so that keep() drops it
    // instead of keeping a cut one: 64 bytes held plus 65 more make 129, and nothing is added
    // after that.
    if (partial_.size() <= longest) {
      partial_.append(text.substr(begin, std::min(at - begin, longest + 1)));
    }
  }
}

void SeenWords::take_whole(std::string_view text) {
  // A console word still half received is set aside, so that the command neither joins nor ends
  // it.
  const std::string before = std::exchange(partial_, {});
  take(text);
  take(" ");
  partial_ = before;
}

void SeenWords::keep(std::string word) {
  // A word seen again keeps its old place, so the one dropped first is the one first seen longest
  // ago.
  if (word.size() < shortest || word.size() > longest || kept_.count(word) > 0) {
    return;
  }
  kept_.insert(word);
  order_.push_back(std::move(word));
  if (order_.size() > most_) {
    // Erased before the pop, which destroys the string that front() refers to.
    kept_.erase(order_.front());
    order_.pop_front();
  }
}

std::vector<std::string> SeenWords::completing(std::string_view prefix) const {
  std::vector<std::string> found;
  for (const std::string& word : order_) {
    if (word.size() > prefix.size() && word.compare(0, prefix.size(), prefix) == 0) {
      found.push_back(word);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}
