// A session's outputs kept in memory: the console, the failure stream, redirect files by name,
// the log's calls and the order of everything, for tests of the session core with no I/O.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/output/session_outputs.h"

class RecordedOutputs : public SessionOutputs {
 public:
  // A file whose name is empty or holds "no/such" cannot be opened; "/dev/full" takes writes into
  // its buffer and refuses them when they are written out, as the device does.
  void show(std::string_view text) override {
    if (console_failure_) {
      return;
    }
    console.append(text);
    trace("show", text);
  }
  void show_unsolicited(std::string_view text) override {
    show(text);
    trace("unsolicited", text);
  }
  bool console_failed() const override { return console_failure_; }
  void report(std::string_view line) override {
    (failures_on_console ? console : failures).append(line);
    trace("report", line);
  }

  bool open_file(const std::string& name) override {
    trace("open", name);
    unwritten_.clear();
    if (name.empty() || name.find("no/such") != std::string::npos) {
      return false;
    }
    open_ = name;
    files[name].clear();
    buffered_.clear();
    return true;
  }
  bool write_file(std::string_view text) override {
    trace("write", text);
    buffered_.append(text);
    return true;
  }
  bool write_out_file() override {
    trace("write-out-file", {});
    return flush();
  }
  bool close_file() override {
    trace("close", {});
    const bool flushed = open_.empty() || flush();
    open_.clear();
    return flushed;
  }
  std::string unwritten() override { return std::exchange(unwritten_, {}); }

  void log_command(std::string_view command) override {
    log.append("[> ").append(command).append("]");
  }
  void log_received(std::string_view bytes) override { log.append(bytes); }
  void log_end_answer() override { log.append("[end]"); }
  void log_event(std::string_view line) override { log.append("[* ").append(line).append("]"); }
  void log_failure(std::string_view message) override {
    log.append("[! ").append(message).append("]");
  }

  void write_out() override {
    trace("write-out", {});
    written_out = console;
  }

  void record_begins(std::string_view command, bool greeting) override {
    records.append(greeting ? "[greeting" : "[" + std::string(command));
  }
  void record_file(std::string_view name) override { records.append(" file ").append(name); }
  void record_file_error(std::string_view message) override {
    records.append(" file_error ").append(message);
  }
  void record_text(std::string_view text) override { records.append(" text ").append(text); }
  void record_unsolicited(std::string_view text) override {
    records.append("[unsolicited ").append(text).append("]");
  }
  void record_status(std::string_view line) override { records.append(" status ").append(line); }
  void record_prompt(std::string_view prompt) override {
    records.append(" prompt ").append(prompt);
  }
  void record_ends(AnswerOutcome outcome, std::string_view failure, std::uint64_t bytes) override {
    records.append(" ").append(outcome_name(outcome));
    if (!failure.empty()) {
      records.append(" (").append(failure).append(")");
    }
    records.append(" ").append(std::to_string(bytes)).append("]");
  }

  // From now on the console takes nothing more.
  void fail_console() { console_failure_ = true; }

  bool failures_on_console = true;  // where report() goes, as when failures are not apart
  std::string console;
  std::string written_out;  // the console as it stood at the last write-out
  std::string failures;
  std::map<std::string, std::string> files;
  std::string log;
  std::string records;               // each answer's record, in brackets
  std::vector<std::string> actions;  // every call, in order, with its text

 private:
  bool flush() {
    if (open_ == "/dev/full" && !buffered_.empty()) {
      unwritten_.append(buffered_);
      buffered_.clear();
      open_.clear();
      return false;
    }
    files[open_].append(buffered_);
    buffered_.clear();
    return true;
  }

  void trace(const char* what, std::string_view text) {
    actions.push_back(text.empty() ? std::string(what)
                                   : std::string(what) + " " + std::string(text));
  }

  bool console_failure_ = false;
  std::string open_;
  std::string buffered_;
  std::string unwritten_;
};
