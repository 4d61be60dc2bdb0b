// The end of an answer is judged on the last two bytes of all that has arrived of it, not on
// one chunk alone: a 500-byte receive can split the final "Ok" into "O" and "k". "Syntax
// error" is a whole answer of its own and ends one only as a chunk by itself.
#include "client/answer.h"

namespace {

constexpr std::string_view held_o = "O";
constexpr std::string_view end_marker = "Ok";
constexpr std::string_view syntax_error = "Syntax error";

bool ends_in(std::string_view text, char c) {
  return !text.empty() && text.back() == c;
}

}  // namespace

Answer::Answer(Destination destination) : destination_(destination) {}

std::string_view Answer::held() const {
  return holding_ ? held_o : std::string_view();
}

AnswerStep Answer::take(std::string_view chunk) {
  if (chunk.empty()) {
    return {{}, {}, AnswerEnd::none};  // a chunk that began with a zero byte changes nothing
  }
  const bool ends_ok = chunk.size() >= end_marker.size()
                           ? chunk.substr(chunk.size() - end_marker.size()) == end_marker
                           : after_o_ && chunk == "k";
  end_ = ends_ok                 ? AnswerEnd::ok
         : chunk == syntax_error ? AnswerEnd::syntax_error
                                 : AnswerEnd::none;
  after_o_ = ends_in(chunk, 'O');
  if (destination_ == Destination::console) {
    return {{}, chunk, end_};
  }

  const std::string_view earlier = held();
  if (end_ == AnswerEnd::ok) {
    holding_ = false;
    if (chunk.size() < end_marker.size()) {
      return {{}, {}, end_};  // the held "O" and this "k" were the marker
    }
    chunk.remove_suffix(end_marker.size());
    return {earlier, chunk, end_};
  }
  holding_ = end_ == AnswerEnd::none && after_o_;
  if (holding_) {
    chunk.remove_suffix(1);  // it may be the start of the end marker
  }
  return {earlier, chunk, end_};
}

std::string_view Answer::closing() const {
  switch (end_) {
    case AnswerEnd::ok:
      return destination_ == Destination::file ? "Ok> " : "> ";
    case AnswerEnd::syntax_error:
      return "\nOk> ";
    case AnswerEnd::none:
      break;
  }
  return {};
}
