// The JSON Lines of --json: one object a command, and one for the greeting, streamed into the
// console as the answer arrives and ended when it has ended or been cut short, so that an answer
// of any size costs no more memory than without it. Its fields, in this order: "command" (or
// "greeting": true), "file" and "file_error" for a redirected answer, "answer" (absent for one that
// went into its file whole), "prompt" where the server's prompt ended it, "end", "failure",
// "socket_status" where a failed receive gave the socket layer's status line, "ms" and "bytes";
// "shape" after the command where its answer's is not the default.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "client/output/console.h"
#include "client/output/json_text.h"

class JsonRecords {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Writes to `out`, timing each answer by `clock`. `target`, when not empty, is named in every
  // object, with `line`, where it is not 0, the line of the hosts file that gave it.
  explicit JsonRecords(Console& out, Clock clock = std::chrono::steady_clock::now,
                       std::string target = {}, std::size_t line = 0);

  // A command is about to be sent; with `greeting`, the greeting is awaited instead.
  void begin(std::string_view command, bool greeting);
  // The answer's shape, where it is not the default.
  void shape(std::string_view name);
  // The answer is meant for the file `name`.
  void file(std::string_view name);
  // The file failed: `message` says how; what it did not take goes into the answer.
  void file_error(std::string_view message);
  // The server's prompt that ended the answer, left out of its text.
  void prompt(std::string_view text) { prompt_.assign(text); }
  // The socket layer's status line of the failure that cuts the answer short.
  void status(std::string_view line) { status_.assign(line); }
  // The answer's text, as it is shown.
  void text(std::string_view bytes);
  // The answer has ended or been cut short: `outcome` is "ok", "error", "timeout", "closed" or
  // "stopped"; `failure` the message of the failure that cut it short, if one did; `bytes` how
  // many were received for it.
  void end(std::string_view outcome, std::string_view failure, std::uint64_t bytes);
  // Bytes that came after the last answer and that no answer took, as the run ends: an object
  // of their own, {"unclaimed": "..."}.
  void unclaimed(std::string_view bytes);
  // A failure of the target's own, with no answer (a connection that could not be made): an
  // object of its own, {"target": ..., "end": ..., "failure": ...}.
  void target_failure(std::string_view outcome, std::string_view failure);
  // A line the server sent of its own accord: an object of its own, {"event": "..."}, written
  // once the answer's object in hand, if one is, has ended, so that objects never mix. Past
  // most_held_event_bytes of them held, the rest are counted in one object after them,
  // {"events_dropped": N}.
  void event(std::string_view line);
  // What the server sent while no answer was awaited, a line, or what came of one before the next
  // command or the end: an object of its own, {"unsolicited": "..."}, held as an event is.
  void unsolicited(std::string_view bytes);
  static constexpr std::size_t most_held_event_bytes = 1 << 20;
  // True while an answer's object has begun and not ended.
  bool open() const { return open_; }

 private:
  void field(std::string_view name);
  void put_field(std::string_view name, std::string_view value);
  std::string object_of(std::string_view name, std::string_view bytes) const;
  void put_apart(const std::string& object);

  Console& out_;
  Clock clock_;
  std::string target_;
  std::string named_;    // the fields that name the target
  std::string piece_;    // the latest piece of the object, escaped
  std::string escaped_;  // the answer's latest piece, escaped
  std::string prompt_;   // the prompt that ended the answer
  std::string status_;   // the socket layer's status line of its failure
  JsonText text_;
  std::chrono::steady_clock::time_point begun_{};
  bool open_ = false;                 // an object has begun
  bool redirected_ = false;           // it is for an answer meant for a file
  bool answer_open_ = false;          // its "answer" string has begun and not ended
  std::string events_;                // the events' objects that wait for it to end
  std::uint64_t events_dropped_ = 0;  // of those, the ones past the bound
};
