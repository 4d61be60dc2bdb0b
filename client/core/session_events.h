// What a session is told and what it asks for. Every happening of a run comes in as one event;
// the session answers with the effects to carry out, in order, and the one thing to do next.
// Nothing an effect does comes back in the middle: a failure of one is the next event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct SessionEvent {
  enum class Kind {
    start,              // the connection stands: the first prompt, or the greeting awaited
    line,               // the workspace's line was read; `text`: a key typed behind it at a
                        // device console, which goes to the device with the line so far and no
                        // line end (its help key); `detail`: what the device holds of the line
                        // already, since the last such key
    secret,             // `text`: the password typed, empty when none could be
    idle,               // no line is at hand: the next is awaited, and the server heard meanwhile
    end_of_input,       // no line can be read any more
    sent,               // the command went out, or failed to: the receive that follows says which
    chunk,              // `text`: every byte of one receive, zero bytes included; while no
                        // answer is awaited, what the server says of its own accord
    nothing_arrived,    // a receive found nothing yet
    time_out,           // `text`: a wait for the server passed its time limit
    connection_lost,    // `text`: the server closed the connection
    connection_failed,  // `text`: a receive failed (a reset, a failure of TLS); `detail`: the
                        // socket layer's status line of it, with its line feed, if it has one
    stop,               // `signal` came
    console_failed,     // the console can take nothing more
    file_failed,        // effect `index` of the last answer failed on the redirect file; `text`:
                        // every byte that did not reach it
  };

  Kind kind;
  std::string_view text = {};
  int signal = 0;
  std::size_t index = 0;
  std::string_view detail = {};

  static SessionEvent of(Kind kind, std::string_view text = {}) { return {kind, text}; }
  static SessionEvent stopped(int signal) { return {Kind::stop, {}, signal}; }
  static SessionEvent file_failure(std::size_t index, std::string_view unwritten) {
    return {Kind::file_failed, unwritten, 0, index};
  }
};

// How an answer ended, for outputs that keep a record of each.
// `quiet`: a stream's answer, which its time limit ended.
enum class AnswerOutcome : std::uint8_t { ok, error, timeout, closed, stopped, quiet };

// Small, since a session of each of ten thousand targets keeps the effects of its latest event.
struct SessionEffect {
  enum class Kind : std::uint8_t {
    show,                // text on the console
    show_answer,         // the same, of the answer: it goes into the answer's record too
    show_closing,        // the same: what follows an answer that ended
    show_unclaimed,      // the same: what came after the last answer, as the run ends
    show_event,          // a line the server sent of its own accord, no answer's
    show_unsolicited,    // bytes the server sent while no answer was awaited
    record_unsolicited,  // the same, a whole line, or the rest as a line is read or the run ends
    report,              // a failure line, on the console or apart
    open_file,           // the redirect file `text`, made anew; it may fail
    write_file,          // into the redirect file; it may fail
    write_out_file,      // what the redirect file gathered goes out; it may fail
    close_file,          // it may fail
    log_command,         // the session log
    log_received,
    log_end_answer,
    log_failure,
    log_event,
    write_out,      // everything put so far reaches the system
    remember,       // `text`, a line as typed, had its command sent: for a terminal's history
    record_begins,  // an answer's record, for `text` or, with `greeting`, the greeting
    record_shape,   // the answer's shape, named in `text`, where it is not the default
    record_prompt,  // the server's prompt, `text`, that ended the answer and was left out of it
    record_file,
    record_file_error,
    record_status,  // `text`, the socket layer's status line of the failure that cuts it short
    record_ends,    // with `outcome`, `text` the failure that cut it short, and `bytes`
    send_replies,   // telnet's replies, owed to the server beside the commands
    last = send_replies,
  };

  Kind kind;
  AnswerOutcome outcome = AnswerOutcome::ok;
  bool greeting = false;
  std::string_view text = {};
  std::uint64_t bytes = 0;
};

// What the session wants once the effects are carried out.
enum class SessionNext {
  read_line,      // the next line, into the workspace: a line event or the end of input
  send,           // `to_send` in one send: sent, or a time-out
  receive,        // what has arrived, without a wait: a chunk, or nothing arrived
  wait_for_data,  // a wait for the server, then a receive; or a time-out, a loss, a stop
  read_secret,    // a password typed at the terminal, unseen: a secret event
  end,            // the session has ended
};

// The views point into the session and into the event's text, and hold until the next event.
struct SessionActions {
  std::vector<SessionEffect> effects;
  SessionNext next = SessionNext::read_line;
  std::string_view to_send;
  // With send: the answer ends with the server's close, which a connection closed already
  // cannot give; it is then lost, not answered.
  bool ends_with_close = false;
};
