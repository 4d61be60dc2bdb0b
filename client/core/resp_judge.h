// The end of an answer in redis's protocol (RESP 2, and the types RESP 3 adds): one element, a line
// ("+OK", "-ERR ...", ":5"), a bulk string counted in bytes ("$5" and its bytes), or an aggregate
// of elements ("*2", "%1", "~3", ">2"), nested to any depth. The answer ends when its element has
// ended; it is an error answer when that element is an error ("-", "!"). A bulk string is taken
// whole, unjudged; a count over most_counted_bytes, or aggregates nested deeper than most_depth,
// is a protocol error. Judged byte by byte; what is kept is one count for each depth. No I/O here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class RespJudge {
 public:
  static constexpr std::size_t most_depth = 4096;

  enum class Verdict { none, end, error, too_large, too_deep };
  struct Step {
    Verdict verdict;
    std::size_t taken;  // of the bytes given, up to the answer's end when it ended
  };

  Step take(std::string_view bytes);

  // With Verdict::too_large: the count announced.
  std::uint64_t count() const { return count_; }

 private:
  bool element_ended();
  Verdict header_ended();

  void take_header_byte(char byte);

  std::vector<std::uint64_t> open_;  // elements still owed by each aggregate open, outermost first
  // The line in hand: its type, and its number as read so far.
  char type_ = '\0';
  std::uint64_t number_ = 0;
  bool digits_ = false;          // a digit has come
  bool not_number_ = false;      // something else has, a minus sign among them
  bool return_held_ = false;     // a carriage return came last, which may be the line end's
  std::uint64_t body_left_ = 0;  // of a bulk string and its line end
  bool in_line_ = false;
  bool top_error_ = false;  // the answer's own element is an error
  std::uint64_t count_ = 0;
};
