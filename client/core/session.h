// One session with a command server as a state machine with no I/O. It is fed events (a line
// to run or the end of input, the command sent, bytes received, the connection lost, a time-out,
// a stop signal, an output that failed) and answers each with actions: the effects to carry out,
// in order, and what it wants next. Every decision of a session is made here: how an answer
// ends, what is passed on and what held back, which prompt follows, the redirect file's fate,
// what a failure prints, when the run ends.
#pragma once

#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/answer.h"
#include "client/core/echo_strip.h"
#include "client/core/event_lines.h"
#include "client/core/input_line.h"
#include "client/core/pager_erase.h"
#include "client/core/prompt_scan.h"
#include "client/core/secret_echo.h"
#include "client/core/session_events.h"
#include "client/core/session_phase.h"
#include "client/core/telnet.h"

// The text sent at a prompt inside an answer, or a secret's place.
struct ReplyText {
  std::string text;
  bool secret = false;
};

struct SessionRules {
  AnswerRules answers;
  bool exit_on_error = false;   // the first error answer ends the session
  std::string line_end;         // appended to every command, in the same send
  std::string command_prefix;   // put before every command, in the same send
  bool failures_apart = false;  // failure lines go to a stream of their own, not the console
  bool greeting = false;        // the server speaks first: its greeting is read as an answer
  bool redirects = true;        // a ">" in a line redirects its answer; else it is sent
  bool binary = false;          // zero bytes are kept in the answers; else text ends at one
  bool send_empty = false;      // an empty line is sent as a command; else it prompts again
  bool send_quit = false;       // "quit" is sent as a command; else it ends the run
  bool prompted = false;        // the console shows the prompt already as the session begins
  // The server's close while the next line is awaited ends the run at once, as at a terminal;
  // else the next command finds it, and the end of input after it is no failure, as in a script,
  // whose status must not depend on which came first.
  bool idle_close_ends_run = true;
  // Keys that a device console answers inside a line, its help key: in a line sent whole, the
  // device draws its prompt again with the line after each, and that prompt ends no answer.
  std::string pass_keys;
  // Where the end is not judged exactly, a chunk is judged in pieces of this size, where
  // receives of this size would end, so that the answers do not depend on how much one receive
  // takes. 0: as it came.
  std::size_t judged_piece = 0;
  // What is sent at each of the answers' reply rules (AnswerRules::replies), in their order: a
  // text with its line end, or with none for a keypress; or the next of the secrets, with the
  // line end. Neither is logged or recorded.
  std::vector<ReplyText> reply_texts;
  // The secrets, a line each, in the order the prompts for them come; the last stands for any
  // after it.
  std::vector<std::string> secrets;
  // With no secrets, a password asked for is typed at the terminal, unseen, as the answer stops.
  bool secrets_typed = false;
  // Commands that announce data counted in bytes (memcached's "set k 0 0 5", beanstalkd's "put"),
  // typed without it: the lines that follow are the data, sent with their line ends until that
  // many bytes and a line end have gone; then the command's answer is awaited.
  std::vector<CountRule> data_counts;
  // Where the end is judged exactly: lines that match it are the server's own, no answer's
  // (see EventLines). Null: none.
  const LinePattern* event_line = nullptr;
  bool telnet = false;  // the connection speaks telnet
  // The server's echo of each command at the start of its answer is left out, with the terminal
  // control sequences that redraw it (see EchoStrip).
  bool strip_echo = false;
  // The shape of a command's answer: the first rule whose pattern its text matches, else `line`.
  std::vector<ShapeRule> shapes;
  // What the outputs keep beside the console, so that a session asks for nothing else: a log of
  // the session, a record of each answer.
  bool logged = true;
  bool recorded = true;
};

enum class SessionEnd {
  finished,         // "quit", the answer to "terminate", or the end of input
  connection_lost,  // a read failed; the connection is not read again
  console_failed,   // the console could not be written; nothing more was read or sent
  stopped,          // a stop signal came while an answer was awaited, or as it ended
  timed_out,        // the server took longer than the time-out; nothing more was sent
  error_answer,     // an error answer, with exit_on_error
};

// The working strings of a session, which the entry creates and owns for the whole run.
struct SessionWorkspace {
  std::string& line;    // the line read, cut down to its command
  std::string& target;  // where the command's answer goes: "stdout" or a file name
};

class Session {
 public:
  // Replies to the prompts of one answer, past which the answer ends as an error.
  static constexpr std::size_t most_replies = 10000;

  // `rules` must outlive the session.
  Session(const SessionRules& rules, SessionWorkspace workspace);
  // The same, giving its actions in `shared`, which sessions run from one thread may share:
  // each event's actions are carried out before another session takes an event. It must
  // outlive the session.
  Session(const SessionRules& rules, SessionWorkspace workspace, SessionActions& shared);

  // Takes one event and says what to do about it. A line event has its line in the workspace:
  // it is cut at its redirect and run.
  const SessionActions& take(const SessionEvent& event);

  SessionEnd end() const { return end_; }
  // True once an answer of the session was an error answer, whether or not it ended the run.
  bool had_error_answer() const { return had_error_answer_; }
  // The signal that stopped the session.
  int stop_signal() const { return stop_signal_; }

 private:
  void start();
  void take_line(std::string_view key, std::string_view held);
  void take_keyed_line(std::string_view key, std::string_view held);
  void begin_command(std::string_view command);
  void take_data_line();
  // Sends `line`, of which the device holds `held` already, with its line end, or with `key` in
  // its place; `then` is sending_command where its answer follows, or sending_data.
  void send_line(std::string_view line, SessionPhase then, std::string_view held = {},
                 std::string_view key = {});
  void take_sent();
  void take_chunk(std::string_view bytes);
  void take_piece(std::string_view bytes);
  void take_nothing_arrived();
  void take_idle();
  void take_secret(std::string_view secret);
  void send_secret(std::string_view secret);
  void take_unsolicited(std::string_view bytes);
  void show_unsolicited(std::string_view text);
  void record_unsolicited_rest();
  bool idle() const { return phase_ == SessionPhase::command || phase_ == SessionPhase::data_line; }
  void drain(std::string_view bytes);
  void take_time_out(std::string_view message);
  void take_connection_lost(std::string_view message, bool orderly, std::string_view status);
  void take_stop(int signal);
  void take_console_failure();
  void take_file_failure(const SessionEvent& event);
  void decide_next(bool after_chunk);
  // Moves to `next`, which the phase table must allow.
  void enter(SessionPhase next);
  bool sending() const {
    return phase_ == SessionPhase::sending_command || phase_ == SessionPhase::sending_data;
  }

  void emit(SessionEffect::Kind kind, std::string_view text = {}) {
    actions_->effects.push_back({kind, AnswerOutcome::ok, false, text});
  }
  void log(SessionEffect::Kind kind, std::string_view text = {}) {
    if (rules_.logged) {
      emit(kind, text);
    }
  }
  std::string_view keep(std::string text);
  void prompt();
  void finish(SessionEnd end);
  void open_destination();
  Shape shape_of(std::string_view command) const;
  std::optional<std::uint64_t> data_count(std::string_view command) const;
  void pass_on(std::string_view text);
  void close_file();
  void divert_to_console(std::string_view unwritten);
  void report_file(std::string_view failure);
  void report(std::string_view failure, bool own);
  void warn(const std::string& words);
  // `words` behind `lead`, a line on the failure stream; with `own`, on a line of its own.
  void report_line(std::string_view lead, std::string_view words, bool own);
  void write_out();
  void record_ends(AnswerOutcome outcome, std::string_view failure);
  void cut_short_as(SessionEnd end, AnswerOutcome outcome, std::string_view failure, bool own);
  // `ok`: the outcome that the record names where the answer is no error answer.
  void end_answer(AnswerEnd end, AnswerOutcome ok = AnswerOutcome::ok);
  void cut_short(SessionEnd end, std::string_view failure, bool own);
  // The server broke its protocol, or would never let the answer end: the run ends as a lost
  // connection does, and the record says the answer failed, not that the server closed.
  void give_up(std::string_view failure);
  std::string_view data_of(std::string_view bytes);
  std::string_view past_prompt(std::string_view text);
  void past_prompt_in(std::vector<EventLines::Piece>& pieces);
  std::string_view without_echo(std::string_view data);
  std::string_view take_device_words(std::string_view data);
  std::string_view answer_text(std::string_view data);
  void take_answer_bytes(std::string_view text);
  // With `between_answers`, `text` came while no answer was awaited.
  void take_text(std::string_view text, bool between_answers = false);
  void place(std::string_view text, bool event, bool between_answers);
  void keep_unclaimed(std::string_view text, bool event);
  bool reply_to(std::size_t rule);
  void show_event(std::string_view line);
  void take_unclaimed();
  void show_unclaimed();

  const SessionRules& rules_;
  SessionWorkspace work_;
  SessionActions own_actions_;
  SessionActions* actions_;              // its own, or shared with the sessions beside it
  std::forward_list<std::string> kept_;  // texts the effects point into, until the next event
  SessionPhase phase_ = SessionPhase::command;
  SessionEnd end_ = SessionEnd::finished;
  int stop_signal_ = 0;
  LineKind kind_ = LineKind::send;  // of the command in hand
  Shape shape_ = Shape::line;       // of its answer
  std::string tag_;                 // put before it, with the `tagged` shape
  std::uint64_t tags_ = 0;          // made so far
  // In data, the lines are sent as they are, with no answer awaited, up to a line "." after which
  // one answer is (SMTP's DATA); or as many bytes as a count said.
  std::uint64_t data_left_ = 0;  // of counted data, its line end included; 0 for data up to "."
  // Counted data that waits for the server's continuation, and the command whose answer resumes
  // after it.
  std::optional<std::uint64_t> data_awaited_;
  std::string data_command_;
  std::string sent_;              // the command with its line end
  std::string command_;           // in hand, as the log names it, at an echoing device console
  std::string previous_command_;  // before it
  std::optional<Answer> answer_;  // the answer being relayed, or the last one
  bool greeting_ = false;         // the answer is the greeting, to no command
  bool in_file_ = false;
  bool shown_ = true;  // the answer goes somewhere: a quiet greeting goes nowhere
  TelnetFilter telnet_;
  std::string data_;  // a chunk's data, out of its telnet
  std::string text_;  // a chunk's text, without its zero bytes
  // What came after the last answer ended, in order, its event lines apart: the start of the
  // next command's answer, or shown as the run ends. An event line that came after an answer's
  // end is shown once the next command has gone, as it would be had it come a moment later: its
  // place does not depend on how the network cut the bytes. Where the end is not judged exactly,
  // each piece is kept apart, to be judged alone, as if it had come then.
  std::vector<EventLines::Piece> unclaimed_;
  int drained_ = 0;               // receives since the run ended
  std::string unsolicited_line_;  // of what came while no answer was awaited, the line in hand
  std::string after_secret_;      // what came behind the prompt for a password being typed
  std::string typed_secret_;      // the password typed, while its echo may come
  std::optional<EventLines> events_;
  // The line of the prompt that ended the last answer, while what comes may still be the rest of
  // it.
  std::optional<PatternScan> prompt_rest_;
  std::string undecided_;                  // behind it, which may yet be the rest of it
  EchoStrip echo_strip_;                   // with strip_echo
  PagerErase eraser_;                      // of a pager's prompt, once its keypress has gone
  SecretEcho secret_echo_;                 // of the password sent last
  bool secret_sent_ = false;               // in the answer in hand
  std::size_t replies_in_answer_ = 0;      // prompts answered in the answer in hand
  std::string carried_;                    // what follows an answered prompt, out of the eraser
  std::size_t secrets_sent_ = 0;           // in the run
  std::vector<EventLines::Piece> pieces_;  // of the chunk in hand
  std::string replies_;
  std::uint64_t received_ = 0;    // bytes received for the answer in hand
  std::string echo_;              // the command and line end, as the server echoes it
  std::size_t redraws_ = 0;       // of the prompt inside the command's answer, at its help keys
  std::size_t echo_matched_ = 0;  // how much of the echo has come back
  std::size_t echo_start_ = 0;    // of the echo, what the device echoes as it does not: its kill
  PagerErase echo_erase_;         // of the line the echo is typed on, before it
  std::string erased_;            // by it
  // The device's own words before the echo, while they have come to no prompt yet, and the scan
  // for it.
  std::optional<std::string> device_words_;
  std::optional<PromptScan> words_prompt_;
  bool console_in_a_line_ = false;  // what the answer showed on the console ends inside a line
  bool written_out_ = true;         // nothing was passed on since the last write-out
  bool had_error_answer_ = false;
};
