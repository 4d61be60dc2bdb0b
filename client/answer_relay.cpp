// The end of an answer is judged on the last two bytes of all that has arrived of it, not
// on one chunk alone: a 500-byte receive can split the final "Ok" into "O" and "k".
#include "client/answer_relay.h"

namespace {

constexpr std::string_view held_o = "O";
constexpr std::string_view end_marker = "Ok";
constexpr std::string_view syntax_error = "Syntax error";

bool ends_in(std::string_view text, char c) {
  return !text.empty() && text.back() == c;
}

}  // namespace

AnswerRelay::AnswerRelay(bool strip_end_marker) : strip_end_marker_(strip_end_marker) {}

std::string_view AnswerRelay::held() const {
  return holding_ ? held_o : std::string_view();
}

RelayStep AnswerRelay::take(std::string_view chunk) {
  if (chunk.empty()) {
    return {{}, {}, AnswerEnd::none};  // a chunk that began with a zero byte changes nothing
  }
  const bool ends_ok = chunk.size() >= end_marker.size()
                           ? chunk.substr(chunk.size() - end_marker.size()) == end_marker
                           : after_o_ && chunk == "k";
  const AnswerEnd end = ends_ok                 ? AnswerEnd::ok
                        : chunk == syntax_error ? AnswerEnd::syntax_error
                                                : AnswerEnd::none;
  after_o_ = ends_in(chunk, 'O');
  if (!strip_end_marker_) {
    return {{}, chunk, end};
  }

  const std::string_view earlier = held();
  if (end == AnswerEnd::ok) {
    holding_ = false;
    if (chunk.size() < end_marker.size()) {
      return {{}, {}, end};  // the held "O" and this "k" were the marker
    }
    chunk.remove_suffix(end_marker.size());
    return {earlier, chunk, end};
  }
  holding_ = end == AnswerEnd::none && after_o_;
  if (holding_) {
    chunk.remove_suffix(1);  // it may be the start of the end marker
  }
  return {earlier, chunk, end};
}

std::string_view prompt_after(AnswerEnd end, bool strip_end_marker) {
  switch (end) {
    case AnswerEnd::ok:
      return strip_end_marker ? "Ok> " : "> ";
    case AnswerEnd::syntax_error:
      return "\nOk> ";
    case AnswerEnd::none:
      break;
  }
  return {};
}
