// The console and redirect-file ends of an answer.
#include "client/answer_sink.h"

#include <iostream>

#include "client/input_line.h"

namespace {

// Straight into the standard output stream's buffer: this is the relay's hot path, and a
// stream sentry per chunk costs as much as the rest of the chunk's work.
void show(std::string_view text) {
  std::cout.rdbuf()->sputn(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

AnswerSink::AnswerSink(RedirectFile& file, const std::string& target)
    : file_(file), target_(target) {
  if (is_console_target(target)) {
    return;
  }
  if (!file_.open(target)) {
    report("Could not open file ");
    return;
  }
  began_in_file_ = in_file_ = true;
}

void AnswerSink::put(std::string_view text) {
  if (text.empty()) {
    return;
  }
  if (!in_file_) {
    show(text);
  } else if (!file_.write(text)) {
    divert();
  }
}

void AnswerSink::finish() {
  if (in_file_ && !file_.close()) {
    divert();
  }
}

void AnswerSink::divert() {
  in_file_ = false;
  report("Could not write to file ");
  show(file_.take_unwritten());
}

void AnswerSink::report(std::string_view what) const {
  std::cout << "Exception - " << what << '"' << target_ << "\"\n";
}
