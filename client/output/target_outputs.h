// A session's outputs when it is one target among many: its answers as lines behind its name on
// the shared standard output, into a file of its own, or as whole JSON objects that name it; its
// failures as lines "HOST:PORT: ! MESSAGE". There is no redirect file and no log.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/output/console.h"
#include "client/output/gathered_text.h"
#include "client/output/json_lines.h"
#include "client/output/json_records.h"
#include "client/output/prefixed_lines.h"
#include "client/output/session_outputs.h"

// A target's own file, made anew.
class TargetFile : public Console {
 public:
  // `file` as OutputFolder made it, or nullptr with the error number that stopped it.
  TargetFile(std::FILE* file, int error) : file_(file), failure_(file == nullptr ? error : 0) {}
  ~TargetFile() override;
  TargetFile(const TargetFile&) = delete;
  TargetFile& operator=(const TargetFile&) = delete;

  bool opened() const { return file_ != nullptr; }
  void put(std::string_view text) override;
  void write_out() override;
  int failure() const override { return failure_; }

 private:
  std::FILE* file_;
  int failure_ = 0;
};

// Where each target's answers go.
enum class FleetOutput {
  lines,       // standard output, each line behind "HOST:PORT: "
  files,       // a file of the target's own in a folder, as quiet output would hold them
  json,        // standard output, one whole object at a time, each naming its target
  json_files,  // a file of the target's own, its objects streamed into it as they are made
};

class TargetOutputs : public SessionOutputs {
 public:
  // `file` is the target's file with FleetOutput::files and json_files once it is connected,
  // nullptr otherwise; `line` the hosts file's line of the target, which JSON names, 0 for none.
  TargetOutputs(FleetOutput mode, Console& out, const std::string& shown,
                std::unique_ptr<TargetFile> file, std::size_t line = 0);

  // What the target's session puts its effects on: these outputs, or JSON Lines in front of them.
  SessionOutputs& session_outputs();

  void show(std::string_view text) override;
  bool console_failed() const override;
  void report(std::string_view line) override;

  bool open_file(const std::string&) override { return false; }
  bool write_file(std::string_view) override { return false; }
  bool write_out_file() override { return false; }
  bool close_file() override { return true; }
  std::string unwritten() override { return {}; }

  void log_command(std::string_view) override {}
  void log_received(std::string_view) override {}
  void log_end_answer() override {}
  void log_failure(std::string_view) override {}

  void write_out() override;

  // The target's last line, if it lacked its line feed: the target has ended.
  void finish();
  // A failure of the target's own, such as a connection that could not be made: a line, or in
  // JSON an object with no command.
  void failure(std::string_view message, bool timed_out);
  // A line that says why the failure came (-v), after it: a failure line of the target, which
  // is not its last failure. A JSON object carries its failure alone.
  void reason(std::string_view line);
  // The error number of the target's own file, once it failed; 0 while it holds.
  int file_failure() const { return file_ != nullptr ? file_->failure() : 0; }
  // The last failure line reported, without its line feed.
  const std::string& last_failure() const { return last_failure_; }

 private:
  void put_lines();
  bool json() const { return json_.has_value(); }

  FleetOutput mode_;
  Console& out_;
  std::string shown_;
  std::unique_ptr<TargetFile> file_;
  PrefixedLines lines_;
  std::string pending_;  // whole lines ready for standard output
  GatheredText gathered_;
  JsonRecords records_;
  std::optional<JsonLines> json_;  // in the JSON modes
  std::string last_failure_;
};
