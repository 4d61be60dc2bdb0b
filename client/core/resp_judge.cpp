// Judging a RESP answer.
#include "client/core/resp_judge.h"

#include <algorithm>

#include "client/core/count_lines.h"

namespace {

// Past this a count is a protocol error anyway: reading more digits changes nothing.
constexpr std::uint64_t number_cap = std::uint64_t{1} << 40;

}  // namespace

RespJudge::Step RespJudge::take(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    if (body_left_ > 0) {
      const std::size_t taken =
          static_cast<std::size_t>(std::min<std::uint64_t>(body_left_, bytes.size() - at));
      body_left_ -= taken;
      at += taken;
      continue;
    }
    if (body_end_left_ > 0) {
      if (bytes[at++] != (body_end_left_ == 2 ? '\r' : '\n')) {
        return {Verdict::unended_bulk, at};
      }
      if (--body_end_left_ == 0) {
        if (const Verdict verdict = end_of_element(); verdict != Verdict::none) {
          return {verdict, at};
        }
      }
      continue;
    }
    const char byte = bytes[at++];
    if (!in_line_) {
      in_line_ = true;
      type_ = byte;
      number_ = 0;
      digits_ = not_number_ = return_held_ = unknown_ = false;
      if (open_.empty() || (top_attribute_ && open_.size() == 1 && open_.front() == 1)) {
        top_error_ = byte == '-' || byte == '!';  // the answer's own element
      }
      if (byte != '\n') {
        continue;
      }
      type_ = '\0';  // an empty line: an element of its own
    }
    if (byte != '\n') {
      take_header_byte(byte);
      continue;
    }
    in_line_ = false;
    if (const Verdict verdict = header_ended(); verdict != Verdict::none) {
      return {verdict, at};
    }
  }
  return {Verdict::none, bytes.size()};
}

// A header line has ended: an element of its own, the start of a bulk string, or of an aggregate.
// The number of a header is read as its bytes come, however long the line: a carriage return
// counts as nothing only just before the line feed.
void RespJudge::take_header_byte(char byte) {
  if (return_held_) {
    not_number_ = true;
    return_held_ = false;
  }
  if (byte == '\r') {
    return_held_ = true;
  } else if (byte == '?' && !digits_ && !not_number_ && !unknown_) {
    unknown_ = true;
  } else if (byte >= '0' && byte <= '9' && !unknown_) {
    digits_ = true;
    number_ = std::min(number_ * 10 + static_cast<std::uint64_t>(byte - '0'), number_cap);
  } else {
    not_number_ = true;
  }
}

RespJudge::Verdict RespJudge::header_ended() {
  const char type = type_;
  if (unknown_ && !not_number_ && (type == '$' || type == '*' || type == '~' || type == '%')) {
    if (open_.size() == most_depth) {
      return Verdict::too_deep;
    }
    open_.push_back(streamed);
    return Verdict::none;
  }
  const long long number =
      digits_ && !not_number_ ? static_cast<long long>(number_) : -1;  // -1: none, or a null
  const bool bare = !digits_ && !not_number_ && !unknown_;             // nothing after the type
  if (in_streamed() && (type == ';' ? number == 0 : type == '.' && bare)) {
    open_.pop_back();  // a streamed string's last chunk, or an aggregate's end
    return end_of_element();
  }
  return counted(type, number);
}

// A header whose number, where it has one, counts what follows it.
RespJudge::Verdict RespJudge::counted(char type, long long number) {
  switch (type) {
    case '$':
    case '=':
    case '!':
    case ';':
      if (number >= 0) {
        if (static_cast<std::uint64_t>(number) > most_counted_bytes) {
          count_ = number_ == number_cap ? ~std::uint64_t{0} : static_cast<std::uint64_t>(number);
          return Verdict::too_large;
        }
        body_left_ = static_cast<std::uint64_t>(number);
        body_end_left_ = 2;
        return Verdict::none;
      }
      break;  // a null
    case '|':
      if (number >= 0) {
        // The attribute's pairs, then the element they describe, which stands in its place.
        if (open_.size() == most_depth) {
          return Verdict::too_deep;
        }
        top_attribute_ = top_attribute_ || open_.empty();
        open_.push_back(static_cast<std::uint64_t>(number) * 2 + 1);
        return Verdict::none;
      }
      break;
    case '*':
    case '~':
    case '>':
    case '%':
      if (number > 0) {
        if (open_.size() == most_depth) {
          return Verdict::too_deep;
        }
        open_.push_back(static_cast<std::uint64_t>(type == '%' ? number * 2 : number));
        return Verdict::none;
      }
      break;  // empty, or a null
    default:
      break;  // a line of its own: "+", "-", ":", "_", ",", "#", "(", or any other
  }
  return end_of_element();
}

// An element has ended: it may end the aggregates it closes. True when it was the answer's own.
bool RespJudge::element_ended() {
  while (!open_.empty()) {
    if (open_.back() == streamed || --open_.back() > 0) {
      return false;
    }
    open_.pop_back();
  }
  top_attribute_ = false;
  return true;
}
