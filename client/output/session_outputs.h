// Where a session's effects land: the console and the failure stream, the redirect file, the
// session log, and a record of each answer for outputs that keep one.
// Each call is carried out before it returns; the ones that may fail say so, and the session
// hears of it as its next event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "client/core/enum_table.h"
#include "client/core/session_events.h"

// The outcome's name in a record: "ok", "error", "timeout", "closed" or "stopped".
inline std::string_view outcome_name(AnswerOutcome outcome) {
  static constexpr std::string_view names[] = {"ok",     "error",   "timeout",
                                               "closed", "stopped", "quiet"};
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
  // Bytes the server sent while no answer was awaited, shown as they come; nothing where the
  // console holds JSON, which has them as records.
  virtual void show_unsolicited(std::string_view text) { show(text); }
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
  virtual void record_status(std::string_view /*line*/) {}
  virtual void record_text(std::string_view /*text*/) {}
  // What the server sent while no answer was awaited, a line at a time, or what came of a line
  // before the next line was read or the run ended.
  virtual void record_unsolicited(std::string_view /*text*/) {}
  virtual void record_ends(AnswerOutcome /*outcome*/, std::string_view /*failure*/,
                           std::uint64_t /*bytes*/) {}
};

// What each effect of a session does on its outputs, in the order of the effect kinds: a new kind
// without its row does not compile.
struct EffectRow {
  SessionEffect::Kind kind;
  // Carries the effect out; false when the redirect file failed at it. Null: the effect is not
  // the outputs' (a line for the history, telnet's replies to the server).
  bool (*carry)(SessionOutputs& out, const SessionEffect& effect);
  // The console may be found to have failed after it.
  bool reaches_console;
};

namespace effect_rows_detail {

using Effect = SessionEffect::Kind;
using Out = SessionOutputs;
using E = const SessionEffect&;

// The shapes of output calls that the effects map onto.
template <void (Out::*put)(std::string_view)>
bool text(Out& out, E effect) {
  (out.*put)(effect.text);
  return true;
}
template <bool (Out::*put)(std::string_view)>
bool checked_text(Out& out, E effect) {
  return (out.*put)(effect.text);
}
template <void (Out::*call)()>
bool bare(Out& out, E) {
  (out.*call)();
  return true;
}
template <bool (Out::*call)()>
bool checked(Out& out, E) {
  return (out.*call)();
}

inline bool show_answer(Out& out, E effect) {
  out.show(effect.text);
  out.record_text(effect.text);
  return true;
}
inline bool open_file(Out& out, E effect) {
  return out.open_file(std::string(effect.text));
}
inline bool record_begins(Out& out, E effect) {
  out.record_begins(effect.text, effect.greeting);
  return true;
}
inline bool record_ends(Out& out, E effect) {
  out.record_ends(effect.outcome, effect.text, effect.bytes);
  return true;
}

inline constexpr EffectRow rows[] = {
    {Effect::show, text<&Out::show>, true},
    {Effect::show_answer, show_answer, true},
    {Effect::show_closing, text<&Out::show>, true},
    {Effect::show_unclaimed, text<&Out::show_unclaimed>, true},
    {Effect::show_event, text<&Out::show_event>, true},
    {Effect::show_unsolicited, text<&Out::show_unsolicited>, true},
    {Effect::record_unsolicited, text<&Out::record_unsolicited>, false},
    {Effect::report, text<&Out::report>, true},
    {Effect::open_file, open_file, false},
    {Effect::write_file, checked_text<&Out::write_file>, false},
    {Effect::write_out_file, checked<&Out::write_out_file>, false},
    {Effect::close_file, checked<&Out::close_file>, false},
    {Effect::log_command, text<&Out::log_command>, false},
    {Effect::log_received, text<&Out::log_received>, false},
    {Effect::log_end_answer, bare<&Out::log_end_answer>, false},
    {Effect::log_failure, text<&Out::log_failure>, false},
    {Effect::log_event, text<&Out::log_event>, false},
    {Effect::write_out, bare<&Out::write_out>, true},
    {Effect::remember, nullptr, false},
    {Effect::record_begins, record_begins, false},
    {Effect::record_shape, text<&Out::record_shape>, false},
    {Effect::record_prompt, text<&Out::record_prompt>, false},
    {Effect::record_file, text<&Out::record_file>, false},
    {Effect::record_file_error, text<&Out::record_file_error>, false},
    {Effect::record_status, text<&Out::record_status>, false},
    {Effect::record_ends, record_ends, false},
    {Effect::send_replies, nullptr, false},
};

static_assert(one_row_each(rows, &EffectRow::kind, Effect::last),
              "every effect kind has its row, in the order of the kinds");

}  // namespace effect_rows_detail

inline const EffectRow& effect_row(SessionEffect::Kind kind) {
  return effect_rows_detail::rows[static_cast<std::size_t>(kind)];
}
