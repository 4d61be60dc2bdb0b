// The outputs of one target among many.
#include "client/output/target_outputs.h"

#include <cerrno>
#include <cstring>

#include "client/output/json_text.h"

TargetFile::~TargetFile() {
  if (file_ != nullptr) {
    std::fclose(file_);
  }
}

void TargetFile::put(std::string_view text) {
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

TargetOutputs::TargetOutputs(FleetOutput mode, Console& out, const std::string& shown,
                             std::unique_ptr<TargetFile> file)
    : mode_(mode),
      out_(out),
      shown_(shown),
      file_(std::move(file)),
      lines_(shown + ": "),
      records_(mode == FleetOutput::json_files && file_ != nullptr
                   ? static_cast<Console&>(*file_)
                   : static_cast<Console&>(gathered_),
               std::chrono::steady_clock::now, shown) {}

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
  } else if (mode_ == FleetOutput::files) {
    file_->put(text);
  }
}

void TargetOutputs::show_unclaimed(std::string_view text) {
  if (!json()) {
    show(text);
    return;
  }
  records_.unclaimed(text);
  put_objects();
}

void TargetOutputs::show_event(std::string_view line) {
  if (!json()) {
    show(line);
    return;
  }
  records_.event(line);
  put_objects();
}

// Whole, so that objects of different targets never mix (in a file of its own, as it came): an
// answer's once it has ended, an object of its own at once between answers.
void TargetOutputs::put_objects() {
  if (mode_ == FleetOutput::json && !records_.open()) {
    out_.put(gathered_.text());
    gathered_.text().clear();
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

void TargetOutputs::record_begins(std::string_view command, bool greeting) {
  if (json()) {
    records_.begin(command, greeting);
  }
}

void TargetOutputs::record_shape(std::string_view name) {
  if (json()) {
    records_.shape(name);
  }
}

void TargetOutputs::record_prompt(std::string_view prompt) {
  if (json()) {
    records_.prompt(prompt);
  }
}

void TargetOutputs::record_text(std::string_view text) {
  if (json()) {
    records_.text(text);
  }
}

void TargetOutputs::record_ends(AnswerOutcome outcome, std::string_view failure,
                                std::uint64_t bytes) {
  if (!json()) {
    return;
  }
  records_.end(outcome_name(outcome), failure, bytes);
  put_objects();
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
  Console& objects = mode_ == FleetOutput::json_files && file_ != nullptr && file_->opened()
                         ? static_cast<Console&>(*file_)
                         : out_;
  objects.put("{\"target\":" + json_string(shown_) + ",\"end\":\"" +
              (timed_out ? "timeout" : "closed") + "\",\"failure\":" + json_string(message) +
              "}\n");
}
