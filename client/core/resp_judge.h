// The end of an answer in redis's protocol (RESP 2, and the types RESP 3 adds): one element, a line
// ("+OK", "-ERR ...", ":5"), a bulk string counted in bytes ("$5" and its bytes), or an aggregate
// of elements ("*2", "%1", "~3", ">2"), nested to any depth. RESP 3's attributes ("|1" and its
// pairs) go with the element after them, and its streamed strings ("$?", then ";4" chunks to
// ";0") and aggregates ("*?" to ".") end with their end marks. The answer ends when its element
// has ended; it is an error answer when that element is an error ("-", "!"). A bulk string is
// taken whole, unjudged, and must end with CR LF; a count over most_counted_bytes, aggregates
// nested deeper than most_depth, or a bulk string with no CR LF after it, is a protocol error.
// Judged byte by byte; what is kept is one count for each depth. No I/O here.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class RespJudge {
 public:
  static constexpr std::size_t most_depth = 4096;

  enum class Verdict { none, end, error, too_large, too_deep, unended_bulk };
  struct Step {
    Verdict verdict;
    std::size_t taken;  // of the bytes given, up to the answer's end when it ended
  };

  Step take(std::string_view bytes);

  // With Verdict::too_large: the count announced; UINT64_MAX when it had too many digits to read.
  std::uint64_t count() const { return count_; }

 private:
  // Of an element open, the count of what it still owes that no count bounds: a streamed string
  // or aggregate, which ends at its end mark.
  static constexpr std::uint64_t streamed = ~std::uint64_t{0};

  bool element_ended();
  Verdict header_ended();
  Verdict counted(char type, long long number);
  Verdict end_of_element() { return element_ended() ? end_verdict() : Verdict::none; }
  Verdict end_verdict() const { return top_error_ ? Verdict::error : Verdict::end; }
  bool in_streamed() const { return !open_.empty() && open_.back() == streamed; }

  void take_header_byte(char byte);

  std::vector<std::uint64_t> open_;  // elements still owed by each aggregate open, outermost first
  // The line in hand: its type, and its number as read so far.
  char type_ = '\0';
  std::uint64_t number_ = 0;
  bool digits_ = false;          // a digit has come
  bool not_number_ = false;      // something else has, a minus sign among them
  bool return_held_ = false;     // a carriage return came last, which may be the line end's
  bool unknown_ = false;         // the number is "?": a streamed string or aggregate
  std::uint64_t body_left_ = 0;  // of a bulk string, before its line end
  int body_end_left_ = 0;        // of the CR LF after a bulk string
  bool in_line_ = false;
  bool top_error_ = false;      // the answer's own element is an error
  bool top_attribute_ = false;  // the outermost element open is an attribute, before that element
  std::uint64_t count_ = 0;
};
