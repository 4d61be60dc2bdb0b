// Where the command loop's lines come from.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/output/console.h"
#include "net/watched_input.h"

class LineReader {
 public:
  virtual ~LineReader() = default;

  // Reads one line, without its line feed, into `line`. Returns false at the end of input or
  // when no line can be read; a last line without a line feed is still a line.
  virtual bool read_line(std::string& line) = 0;

  // True when the next read_line returns at once, with a line or the end already at hand, so
  // that nothing need be waited for before it.
  virtual bool line_at_hand() const { return false; }

  // At a device console, the key that ended the line read last in place of Enter, to go to the
  // device with the line and no line end (its help key); empty for a line that was entered.
  virtual std::string_view passed_key() const { return {}; }
  // What the device holds already of the line read last: the line as it stood at such a key.
  virtual std::string_view held_by_device() const { return {}; }

  // Learns that the command of `typed`, a line as it was read, is being sent to the server:
  // the line is one for a terminal's history.
  virtual void remember(const std::string& typed) { (void)typed; }

  // For a loop that hears the server while no line is at hand. The handle that becomes readable
  // as input comes; nothing where lines come without input to wait for.
  virtual std::optional<SOCKET> input_handle() const { return std::nullopt; }
  // Where the next line comes with time (a pause between rounds of commands), how long until
  // it does; nothing where it does not.
  virtual std::optional<std::chrono::microseconds> pause_left() { return std::nullopt; }
  // Takes what has come of the input, without a wait: line_at_hand() then says whether a line is.
  virtual void take_input() {}
  // The loop waits for the next line from here: a terminal draws the line being typed.
  virtual void awaiting() {}
  // Output comes while the line is awaited: a terminal takes the line being typed out of its way,
  // and draws it again below it once it has been shown.
  virtual void before_output() {}
  virtual void after_output() {}
  // Reads a password at a terminal, unseen, into `secret`; false where there is no terminal to
  // type it, or a stop signal cut it short.
  virtual bool read_secret(std::string& secret) {
    (void)secret;
    return false;
  }
  // Lines typed at a terminal, by a person: read_secret() can give a password, and Ctrl-C is a
  // key as well as a signal.
  virtual bool at_terminal() const { return false; }
  // At a terminal, `key` (0: none) hands the keyboard to the device and takes it back.
  virtual void use_escape_key(char key) { (void)key; }
  // At a terminal, each of `keys` ends the line typed so far as a key passed to the device; the
  // line is back to finish once the device has drawn it again.
  virtual void use_pass_keys(const std::string& keys) { (void)keys; }
  // The keyboard is the device's: every key goes to it as typed, with no line and no framing,
  // until the escape key again.
  virtual bool passing_keys() const { return false; }
  // Moves the keys typed for the device since the last call into `keys`, to be sent as they are.
  virtual void take_keys(std::string& keys) { keys.clear(); }
  // A stop signal came while the line was awaited: true where the reader took it as a key of its
  // own (Ctrl-C on a half-typed line clears the line), false where it stops the run as ever.
  virtual bool take_stop(int signal) {
    (void)signal;
    return false;
  }
};

// Lines as standard input gives them; a last line without a line feed is a line too.
class StreamLineReader : public LineReader {
 public:
  StreamLineReader() = default;
  // Gives back what was read of a file but not taken, as the C library does for its streams at
  // exit, so that what reads the same file next starts at the line after the last one taken.
  ~StreamLineReader() override;
  StreamLineReader(const StreamLineReader&) = delete;
  StreamLineReader& operator=(const StreamLineReader&) = delete;

  bool read_line(std::string& line) override;
  bool line_at_hand() const override;
  std::optional<SOCKET> input_handle() const override { return input_.handle(); }
  void take_input() override;

 private:
  bool read_more(bool wait);

  // What has been read of standard input.
  struct Read {
    std::string bytes;         // not all taken yet
    std::size_t taken = 0;     // how much of bytes has been taken
    std::size_t searched = 0;  // how far bytes is known to hold no line feed
    bool ended = false;
  };
  net::WatchedInput input_;
  Read read_;
};

// The reader that fits standard input: line editing and history at a terminal, where the
// build has them, with `console` the terminal's output; the standard input stream everywhere
// else.
std::unique_ptr<LineReader> make_line_reader(StandardStream& console);
