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
      if (body_left_ == 0 && element_ended()) {
        return {top_error_ ? Verdict::error : Verdict::end, at};
      }
      continue;
    }
    const char byte = bytes[at++];
    if (!in_line_) {
      in_line_ = true;
      type_ = byte;
      number_ = 0;
      digits_ = not_number_ = return_held_ = false;
      if (open_.empty()) {
        top_error_ = byte == '-' || byte == '!';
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
  } else if (byte >= '0' && byte <= '9') {
    digits_ = true;
    number_ = std::min(number_ * 10 + static_cast<std::uint64_t>(byte - '0'), number_cap);
  } else {
    not_number_ = true;
  }
}

RespJudge::Verdict RespJudge::header_ended() {
  const char type = type_;
  const long long number =
      digits_ && !not_number_ ? static_cast<long long>(number_) : -1;  // -1: none, or a null
  switch (type) {
    case '$':
    case '=':
    case '!':
      if (number >= 0) {
        if (static_cast<std::uint64_t>(number) > most_counted_bytes) {
          count_ = static_cast<std::uint64_t>(number);
          return Verdict::too_large;
        }
        body_left_ = static_cast<std::uint64_t>(number) + 2;  // and its line end
        return Verdict::none;
      }
      break;  // a null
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
  return element_ended() ? (top_error_ ? Verdict::error : Verdict::end) : Verdict::none;
}

// An element has ended: it may end the aggregates it closes. True when it was the answer's own.
bool RespJudge::element_ended() {
  while (!open_.empty()) {
    if (--open_.back() > 0) {
      return false;
    }
    open_.pop_back();
  }
  return true;
}
