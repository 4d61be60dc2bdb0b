// A session's outputs with the console given over to JSON Lines: an object for each answer, and
// nothing else (no prompts, no line feeds of quiet output). The failure stream, the redirect file,
// the log and the console's health are those of the outputs it stands in front of. The same for
// one run and for each target of many.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/output/gathered_text.h"
#include "client/output/json_records.h"
#include "client/output/session_outputs.h"

class JsonLines : public SessionOutputs {
 public:
  // The records stream into their own console. With `whole`, they write into `gathered`, and
  // each object goes to `whole` once it is whole, so that the objects of sessions that share
  // that console never mix. All must outlive this.
  JsonLines(SessionOutputs& inner, JsonRecords& records, GatheredText* gathered = nullptr,
            Console* whole = nullptr)
      : inner_(inner), records_(records), gathered_(gathered), whole_(whole) {}

  void show(std::string_view) override {}
  void show_unclaimed(std::string_view text) override;
  void show_event(std::string_view line) override;
  void show_unsolicited(std::string_view) override {}
  bool console_failed() const override { return inner_.console_failed(); }
  void report(std::string_view line) override { inner_.report(line); }

  bool open_file(const std::string& name) override { return inner_.open_file(name); }
  bool write_file(std::string_view text) override { return inner_.write_file(text); }
  bool write_out_file() override { return inner_.write_out_file(); }
  bool close_file() override { return inner_.close_file(); }
  std::string unwritten() override { return inner_.unwritten(); }

  void log_command(std::string_view command) override { inner_.log_command(command); }
  void log_received(std::string_view bytes) override { inner_.log_received(bytes); }
  void log_end_answer() override { inner_.log_end_answer(); }
  void log_failure(std::string_view message) override { inner_.log_failure(message); }
  void log_event(std::string_view line) override { inner_.log_event(line); }

  void write_out() override { inner_.write_out(); }

  void record_begins(std::string_view command, bool greeting) override {
    records_.begin(command, greeting);
  }
  void record_shape(std::string_view name) override { records_.shape(name); }
  void record_prompt(std::string_view prompt) override { records_.prompt(prompt); }
  void record_file(std::string_view name) override { records_.file(name); }
  void record_file_error(std::string_view message) override { records_.file_error(message); }
  void record_status(std::string_view line) override { records_.status(line); }
  void record_text(std::string_view text) override { records_.text(text); }
  void record_unsolicited(std::string_view text) override;
  void record_ends(AnswerOutcome outcome, std::string_view failure, std::uint64_t bytes) override;

  // A failure of the target's own, with no answer: an object of its own.
  void target_failure(AnswerOutcome outcome, std::string_view message);

 private:
  void put_whole();

  SessionOutputs& inner_;
  JsonRecords& records_;
  GatheredText* gathered_;
  Console* whole_;
};
