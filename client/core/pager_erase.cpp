// The erase of a pager's prompt.
#include "client/core/pager_erase.h"

void PagerErase::begin(const LinePattern* prompt, std::string_view line) {
  prompt_.reset();
  if (prompt != nullptr) {
    const std::size_t start = line.find_last_of("\r\n");
    prompt_.emplace(*prompt);
    prompt_->take(start == std::string_view::npos ? line : line.substr(start + 1));
    if (!prompt_->found()) {
      prompt_.reset();
    }
  }
  erasing_ = true;
  in_sequence_ = false;
  after_escape_ = false;
  blanks_ = 0;
}

std::string_view PagerErase::take(std::string_view bytes) {
  given_back_ = 0;
  std::size_t at = 0;
  for (; erasing_ && at < bytes.size(); ++at) {
    const char c = bytes[at];
    if (prompt_) {
      prompt_->take(bytes.substr(at, 1));
      if (c != '\r' && c != '\n' && prompt_->found()) {
        continue;
      }
      prompt_.reset();
    }
    if (after_escape_) {
      after_escape_ = false;
      in_sequence_ = c == '[';
      if (in_sequence_) {
        continue;
      }
    }
    if (in_sequence_) {
      in_sequence_ = !(c >= '@' && c <= '~');  // the final byte ends it
      continue;
    }
    if (c == ' ') {
      ++blanks_;
    } else if (c == '\b' || c == '\r' || c == '\x1b') {
      blanks_ = 0;
      after_escape_ = c == '\x1b';
    } else {
      erasing_ = false;
      break;
    }
  }
  erased_ = at;
  if (erasing_ || blanks_ == 0) {
    return bytes.substr(at);
  }
  // The blanks before the text are its own.
  given_back_ = blanks_;
  text_.assign(blanks_, ' ').append(bytes.substr(at));
  blanks_ = 0;
  return text_;
}
