// A body whose size the server announced, taken whole and unjudged, with the line end after it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/core/answer_rules.h"

// The failure of a body announced larger than the most the client reads whole. A count too long
// to read is not given as a number it is not.
inline std::string body_too_large(std::uint64_t count) {
  if (count == ~std::uint64_t{0}) {
    return "The server announced a body of more than 1 GiB.";
  }
  return "The server announced a body of " + std::to_string(count) + " bytes, more than 1 GiB.";
}

class CountedBody {
 public:
  // A header line announced `count` bytes; the answer ends as `end` says once they are taken.
  void begin(std::uint64_t count, AnswerEnd end) {
    left_ = count;
    after_ = true;
    end_after_ = end;
  }

  // Takes what it can of the body and of the line end after it from `at` on; false when neither
  // is in hand. `end` says how the answer ends once both are taken.
  bool skip(std::string_view chunk, std::size_t& at, AnswerEnd& end) {
    if (left_ > 0) {
      const auto taken =
          static_cast<std::size_t>(std::min<std::uint64_t>(left_, chunk.size() - at));
      left_ -= taken;
      at += taken;
      return true;
    }
    if (!after_) {
      return false;
    }
    if (!carriage_return_ && chunk[at] == '\r') {
      carriage_return_ = true;
      ++at;
      return true;
    }
    if (chunk[at] == '\n') {
      ++at;
    }
    // The line end is taken, or there was none: judging goes on from here.
    after_ = false;
    carriage_return_ = false;
    end = end_after_;
    return true;
  }

 private:
  std::uint64_t left_ = 0;                 // of the body
  bool after_ = false;                     // its line end comes next
  bool carriage_return_ = false;           // of which the carriage return has come
  AnswerEnd end_after_ = AnswerEnd::none;  // how the answer ends with it
};
