// A session's outputs in the program: the console and the failure stream, the redirect file and
// the session log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/output/console.h"
#include "client/output/redirect_file.h"
#include "client/output/session_log.h"
#include "client/output/session_outputs.h"

class StandardOutputs : public SessionOutputs {
 public:
  // `failures` is where failure lines go: `console` itself, or apart. All must outlive this.
  StandardOutputs(Console& console, Console& failures, RedirectFile& file, SessionLog& log)
      : console_(console), failures_(failures), file_(file), log_(log) {}

  void show(std::string_view text) override {
    console_.put(text);
    note_shown(text);
  }
  // On a line of its own: after a line feed where the console is inside a line.
  void show_event(std::string_view line) override {
    if (!at_line_start_) {
      show("\n");
    }
    show(line);
  }
  bool console_failed() const override { return console_.failure() != 0; }
  void report(std::string_view line) override {
    failures_.put(line);
    if (&failures_ == &console_) {
      note_shown(line);
    }
  }

  bool open_file(const std::string& name) override { return file_.open(name); }
  bool write_file(std::string_view text) override { return file_.write(text); }
  bool write_out_file() override { return file_.write_out(); }
  bool close_file() override { return file_.close(); }
  std::string unwritten() override { return file_.take_unwritten(); }

  void log_command(std::string_view command) override { log_.command(command); }
  void log_received(std::string_view bytes) override { log_.received(bytes); }
  void log_end_answer() override { log_.end_answer(); }
  void log_failure(std::string_view message) override { log_.failure(message); }
  void log_event(std::string_view line) override { log_.event(line); }

  void write_out() override {
    log_.write_out();
    failures_.write_out();
    console_.write_out();
  }

 private:
  void note_shown(std::string_view text) {
    if (!text.empty()) {
      at_line_start_ = text.back() == '\n';
    }
  }

  Console& console_;
  Console& failures_;
  RedirectFile& file_;
  SessionLog& log_;
  bool at_line_start_ = true;
};
