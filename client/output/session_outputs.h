// Where a session's effects land: the console and the failure stream, the redirect file, the
// session log, and a record of each answer for outputs that keep one.
// Each call is carried out before it returns; the ones that may fail say so, and the session
// hears of it as its next event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/core/session_events.h"

// The outcome's name in a record: "ok", "error", "timeout", "closed" or "stopped".
inline std::string_view outcome_name(AnswerOutcome outcome) {
  static constexpr std::string_view names[] = {"ok", "error", "timeout", "closed", "stopped"};
  return names[static_cast<int>(outcome)];
}

class SessionOutputs {
 public:
  virtual ~SessionOutputs() = default;

  // The console: prompts, answers, and failure lines when they are not apart.
  virtual void show(std::string_view text) = 0;
  // The bytes that came after the last answer and that no answer took, as the run ends: shown
  // like the rest, or an object of their own where the console holds JSON.
  virtual void show_unclaimed(std::string_view text) { show(text); }
  // A line the server sent of its own accord, its line feed included: on a line of its own, or
  // an object of its own where the console holds JSON.
  virtual void show_event(std::string_view line) { show(line); }
  // True once the console cannot be written any more.
  virtual bool console_failed() const = 0;
  // The stream of failure lines: the console itself, or standard error in quiet output.
  virtual void report(std::string_view line) = 0;

  // The redirect file, opened afresh for each redirected answer. Each returns false when the file
  // failed; unwritten() then gives every byte that did not reach it.
  virtual bool open_file(const std::string& name) = 0;
  virtual bool write_file(std::string_view text) = 0;
  virtual bool write_out_file() = 0;
  virtual bool close_file() = 0;
  virtual std::string unwritten() = 0;

  // The session log.
  virtual void log_command(std::string_view command) = 0;
  virtual void log_received(std::string_view bytes) = 0;
  virtual void log_end_answer() = 0;
  virtual void log_failure(std::string_view message) = 0;
  virtual void log_event(std::string_view /*line*/) {}

  // Everything put so far reaches the system: the session is about to wait.
  virtual void write_out() = 0;

  // Each answer as a record, for outputs that keep one (JSON Lines); nothing by default. A record
  // begins as its command is about to be sent, or the greeting awaited; names the file its answer
  // is meant for and how that failed; gets the answer's text as it is shown; and ends with how
  // the answer ended, the message of a failure that cut it short, and the bytes received for it.
  virtual void record_begins(std::string_view /*command*/, bool /*greeting*/) {}
  virtual void record_shape(std::string_view /*name*/) {}
  virtual void record_prompt(std::string_view /*prompt*/) {}
  virtual void record_file(std::string_view /*name*/) {}
  virtual void record_file_error(std::string_view /*message*/) {}
  virtual void record_text(std::string_view /*text*/) {}
  virtual void record_ends(AnswerOutcome /*outcome*/, std::string_view /*failure*/,
                           std::uint64_t /*bytes*/) {}
};
