// The words a session has seen, for Tab at a terminal: those of the commands sent and of what the
// console showed, the latest kept, so that Tab completes from the device's own words and never
// from local file names. No I/O here.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

class SeenWords {
 public:
  // At most `most` words are kept; past that the oldest go.
  explicit SeenWords(std::size_t most = 4096) : most_(most) {}

  // Takes the words of `text`, which may begin or end inside a word: a word cut by two calls is
  // taken whole.
  void take(std::string_view text);
  // The same for a text complete in itself (a command).
  void take_whole(std::string_view text);

  // The words that begin with `prefix` and are longer than it, sorted.
  std::vector<std::string> completing(std::string_view prefix) const;

 private:
  void keep(std::string word);

  std::size_t most_;
  std::deque<std::string> order_;  // oldest first
  std::unordered_set<std::string> kept_;
  std::string partial_;  // a word the last text ended inside
};
