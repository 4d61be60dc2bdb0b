// The session log of --log: a transcript of every command sent, every answer as received and
// every failure, appended to a file, its lines stamped with the local time if wanted.
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

class SessionLog {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  // Appends to `file`, which the log owns from now on (nullptr: a log that keeps nothing).
  // With `stamped`, each line begins with the time that `clock` gives when its first byte is
  // written, and a blank.
  SessionLog(std::FILE* file, bool stamped, Clock clock = std::chrono::system_clock::now);
  ~SessionLog();

  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // "> COMMAND", the command as sent without its line end.
  void command(std::string_view command);

  // The bytes of a chunk exactly as received, zero bytes and what follows them included.
  void received(std::string_view bytes) {
    if (file_ != nullptr) {
      put(bytes);
    }
  }

  // The answer, or the part that came of it, is over: the line it ended on is ended.
  void end_answer();

  // "! MESSAGE" on a line of its own.
  void failure(std::string_view message);

  // "* LINE" on a line of its own: a line the server sent of its own accord, with its line feed.
  void event(std::string_view line);

  // Writes out everything logged so far. Returns false when the file refused it; the log
  // then keeps nothing more.
  bool write_out();

  // The system's error number of the first write that failed; 0 while none has.
  int failure_error() const { return error_; }

 private:
  void put(std::string_view text);
  void end_line();

  std::FILE* file_;
  bool stamped_;
  Clock clock_;
  bool at_line_start_ = true;
  int error_ = 0;
};

// Opens `name` for a session log: appended to, created readable and writable by its owner only
// when missing, since commands can hold secrets. nullptr when it cannot be opened.
std::FILE* open_log_file(const std::string& name);
