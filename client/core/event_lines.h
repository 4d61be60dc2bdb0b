// Lines the server sends of its own accord (tor's "650" events, IMAP's untagged updates), taken
// out of the answers as they come: no answer holds them, and each is given whole, as its own. A
// line is held from its first byte only while it may still be one, so that an anchored pattern
// (^650 ) lets every other line, a prompt without its line feed included, through at once; a
// line held past 1 MiB is no event. No I/O here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "client/core/line_pattern.h"

class EventLines {
 public:
  // `pattern` must outlive the filter.
  explicit EventLines(const LinePattern& pattern);

  // A run of bytes that are no event's, or one whole event line with its line feed.
  struct Piece {
    bool event;
    std::string text;
  };

  // Cuts `bytes` into pieces, in order, into `pieces`, emptied first.
  void take(std::string_view bytes, std::vector<Piece>& pieces);

 private:
  PatternScan scan_;
  std::string held_;      // of the line in hand, while it may be an event
  bool passing_ = false;  // the line in hand is no event: its bytes go to the answer
  bool return_held_ =
      false;  // a carriage return ended the bytes judged, which may be the line end's
};
