// Where the dialogue with the user goes: the prompts, the answers shown and the failure lines.
#pragma once

#include <cstdio>
#include <string_view>

// Sees everything a console prints, as it is put: a terminal's line editor must know the line
// the cursor is on.
class ConsoleWatcher {
 public:
  virtual ~ConsoleWatcher() = default;
  virtual void take(std::string_view text) = 0;
};

// True when `stream` is a terminal.
bool is_terminal(std::FILE* stream);

class Console {
 public:
  virtual ~Console() = default;

  // Passes `text` on; it may wait in a buffer until write_out().
  virtual void put(std::string_view text) = 0;

  // Writes out everything put so far: none of it waits in a buffer any more.
  virtual void write_out() = 0;

  // The system's error number of the first write that failed; 0 while none has. A console
  // that failed takes nothing more.
  virtual int failure() const = 0;
};

// Standard output or standard error, through the C library's stream for it, which the
// socket layer's diagnostic shares.
class StandardStream : public Console {
 public:
  // A stream that is no terminal gathers what is put in a large buffer: nothing waits in it
  // past a write-out, and a long answer goes out in large writes.
  explicit StandardStream(std::FILE* stream);

  void put(std::string_view text) override;
  void write_out() override;
  int failure() const override { return failure_; }

  // From now on, everything put is also shown to `watcher` (nullptr: to nothing).
  void track(ConsoleWatcher* watcher) { watcher_ = watcher; }

 private:
  std::FILE* stream_;
  ConsoleWatcher* watcher_ = nullptr;
  int failure_ = 0;
};
