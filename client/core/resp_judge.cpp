// Judging a RESP answer.
#include "client/core/resp_judge.h"

#include <algorithm>

#include "client/core/count_lines.h"

namespace {

// Enough of a header line for its type and count; a simple string's text is not needed.
constexpr std::size_t header_bytes = 24;

// The number of a header ("$12", "*-1"): negative for none.
long long number_of(std::string_view header) {
  std::string_view digits = header.substr(1);
  if (!digits.empty() && digits.back() == '\r') {
    digits.remove_suffix(1);
  }
  if (digits.empty() || digits[0] == '-') {
    return -1;
  }
  long long number = 0;
  for (const char digit : digits) {
    if (digit < '0' || digit > '9') {
      return -1;
    }
    number = std::min(number * 10 + (digit - '0'), 1LL << 40);
  }
  return number;
}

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
      header_.clear();
      if (open_.empty()) {
        top_error_ = byte == '-' || byte == '!';
      }
    }
    if (byte != '\n') {
      if (header_.size() < header_bytes) {
        header_.push_back(byte);
      }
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
RespJudge::Verdict RespJudge::header_ended() {
  const char type = header_.empty() ? '\0' : header_[0];
  const long long number = number_of(header_);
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
