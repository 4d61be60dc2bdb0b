// The outputs of one target among many.
#include "client/output/target_outputs.h"

#include <cerrno>
#include <cstring>

// Sends a session's answers and failures to the place the mode picks: the shared console, a file
// of the target's own, or JSON objects. In lines mode text passes through lines_ into pending_,
// and put_lines hands that on and empties it. In the JSON modes show writes nothing, and an answer
// goes through record_begins, record_text and record_ends instead. finish comes last: it brings
// out an unended line and flushes the file.
TargetFile::~TargetFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void TargetFile::put(std::string_view text) {
  // The first failure sticks: nothing more is written after it, so its error number is kept. EIO
  // stands in when errno is 0, since 0 would read as no failure.
  if (file_ != nullptr && failure_ == 0 &&
      std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
    failure_ = errno != 0 ? errno : EIO;
  }
}

void TargetFile::write_out() {
  if (file_ != nullptr && failure_ == 0 && std::fflush(file_) != 0) {
    failure_ = errno != 0 ? errno : EIO;
  }
}

namespace {

// JSON Lines stream into the target's own file where it has one; else they are gathered, and go
// to standard output whole.
bool streams_objects(FleetOutput mode, const std::unique_ptr<TargetFile>& file) {
  return mode == FleetOutput::json_files && file != nullptr && file->opened();
}

}  // namespace

TargetOutputs::TargetOutputs(FleetOutput mode, Console& out, const std::string& shown,
                             std::unique_ptr<TargetFile> file, std::size_t line)
    : mode_(mode),
      out_(out),
      shown_(shown),
      file_(std::move(file)),
      lines_(shown + ": "),
      records_(streams_objects(mode, file_) ? static_cast<Console&>(*file_)
                                            : static_cast<Console&>(gathered_),
               std::chrono::steady_clock::now, shown, line) {
  if (mode == FleetOutput::json || mode == FleetOutput::json_files) {
    const bool whole = !streams_objects(mode, file_);
    json_.emplace(*this, records_, whole ? &gathered_ : nullptr, whole ? &out_ : nullptr);
  }
}

SessionOutputs& TargetOutputs::session_outputs() {
  return json_ ? static_cast<SessionOutputs&>(*json_) : *this;
}

void TargetOutputs::put_lines() {
  if (!pending_.empty()) {
    out_.put(pending_);
    pending_.clear();
  }
}

void TargetOutputs::show(std::string_view text) {
  if (mode_ == FleetOutput::lines) {
    lines_.take(text, pending_);
    put_lines();
  } else if (mode_ == FleetOutput::files && file_ != nullptr) {
    file_->put(text);
  }
}

bool TargetOutputs::console_failed() const {
  return out_.failure() != 0 || (file_ != nullptr && file_->failure() != 0);
}

void TargetOutputs::report(std::string_view line) {
  last_failure_.assign(line.substr(0, line.find('\n')));
  reason(line);
}

void TargetOutputs::reason(std::string_view line) {
  // A JSON object carries its failure itself.
  if (!json()) {
    lines_.failure(line, pending_);
    put_lines();
  }
}

void TargetOutputs::write_out() {
  if (file_ != nullptr) {
    file_->write_out();
  }
}

void TargetOutputs::finish() {
  if (mode_ == FleetOutput::lines) {
    lines_.finish(pending_);
    put_lines();
  }
  write_out();
}

void TargetOutputs::failure(std::string_view message, bool timed_out) {
  if (!json()) {
    report(message);
    return;
  }
  last_failure_.assign(message.substr(0, message.find('\n')));
  json_->target_failure(timed_out ? AnswerOutcome::timeout : AnswerOutcome::closed, message);
}
