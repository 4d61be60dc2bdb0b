// The terminal's line editor, fed a key at a time as the loop's one wait finds them, so that the
// server is heard while the user types: what it says goes above the line being typed, which is
// drawn again below it. The loop prints its prompt itself, or an answer completes it, so the
// editor is given the screen's current line as its prompt after the cursor has gone back to the
// start of that line: redrawn, it looks just as it did. Where the editor cannot be trusted to
// draw that line exactly, the line is read with the terminal's own line input instead.
#include "client/terminal/edited_line_reader.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/output/console.h"
#include "client/terminal/history_file.h"
#include "client/terminal/libedit_calls.h"
#include "client/terminal/screen_line.h"
#include "client/terminal/seen_words.h"
#include "client/terminal/terminal_line.h"

namespace {

constexpr int history_lines = 1000;
constexpr int assumed_columns = 80;

// The history file: CMDCON_HISTFILE, where an empty value means none, else ~/.cmdcon_history.
std::string history_file() {
  if (const char* named = std::getenv("CMDCON_HISTFILE")) {
    return named;
  }
  const char* home = std::getenv("HOME");
  return home == nullptr || *home == '\0' ? std::string() : std::string(home) + "/.cmdcon_history";
}

bool dumb_terminal() {
  const char* term = std::getenv("TERM");
  return term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0;
}

// The editor works in the locale of the environment. One that is plain C reads no byte above
// 0x7f as a character, and the editor would drop such bytes as they are typed, so C's UTF-8
// form takes its place, as other programs do; where even that is missing, no editor is used.
bool editor_locale() {
  const char* chosen = std::setlocale(LC_CTYPE, "");
  const bool plain =
      chosen == nullptr || std::strcmp(chosen, "C") == 0 || std::strcmp(chosen, "POSIX") == 0;
  if (!plain) {
    return true;
  }
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
}

int terminal_columns() {
  winsize size{};
  return ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col
                                                                         : assumed_columns;
}

// How many columns `text` takes on the screen, in the locale's characters; a byte that is no
// character counts one.
std::size_t columns_of(std::string_view text) {
  std::mbstate_t state{};
  std::size_t columns = 0;
  for (std::size_t at = 0; at < text.size();) {
    wchar_t character = 0;
    const std::size_t length = std::mbrtowc(&character, text.data() + at, text.size() - at, &state);
    if (length == 0 || length > text.size() - at) {
      state = {};
      ++columns;
      ++at;
      continue;
    }
    const int width = wcwidth(character);
    columns += width > 0 ? static_cast<std::size_t>(width) : 0;
    at += length;
  }
  return columns;
}

// The terminal as the client found it, given back at the end; between lines it echoes nothing, so
// that keys typed while an answer arrives wait, unseen, for the next line.
class TerminalModes {
 public:
  TerminalModes() { saved_ = tcgetattr(STDIN_FILENO, &original_) == 0; }
  ~TerminalModes() { restore(); }
  TerminalModes(const TerminalModes&) = delete;
  TerminalModes& operator=(const TerminalModes&) = delete;

  void quiet_between_lines() const {
    if (!saved_) {
      return;
    }
    termios quiet = original_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
    tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  // Every key as it is typed, none taken by the terminal itself, none echoed.
  void every_key() const {
    if (!saved_) {
      return;
    }
    termios raw = original_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  // A line read by the terminal itself, its keys unseen.
  void unseen_line() const {
    if (!saved_) {
      return;
    }
    termios unseen = original_;
    unseen.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    unseen.c_lflag |= ICANON;
    tcsetattr(STDIN_FILENO, TCSANOW, &unseen);
  }
  // The key that ends input at the terminal, Ctrl-D unless it was changed.
  char end_of_input_key() const {
    return saved_ ? static_cast<char>(original_.c_cc[VEOF]) : '\x04';
  }
  void restore() const {
    if (saved_) {
      tcsetattr(STDIN_FILENO, TCSANOW, &original_);
    }
  }

 private:
  termios original_{};
  bool saved_ = false;
};

bool readable_now() {
  pollfd watched{STDIN_FILENO, POLLIN, 0};
  return poll(&watched, 1, 0) > 0;
}

// What the console shows, for the screen's current line and for Tab's words.
class ConsoleSeen : public ConsoleWatcher {
 public:
  void take(std::string_view text) override {
    line.take(text);
    words.take(text);
  }

  ScreenLine line;
  SeenWords words;
};

class EditedLineReader : public LineReader {
 public:
  EditedLineReader(StandardStream& console, const LibeditCalls& libedit)
      : console_(console), libedit_(libedit), history_(history_file(), history_lines) {
    console_.track(&seen_);
    // Before the editor's first call, which sets it up with the key reader in place then.
    *libedit_.getc_function = &next_key;
    *libedit_.attempted_completion = &complete;
    libedit_.using_history();
    libedit_.stifle_history(history_lines);
    if (history_file_named()) {
      std::vector<std::string> commands;
      if (!history_.load(commands)) {
        warn(warned_, "cannot be read");
      }
      for (const std::string& command : commands) {
        add_to_memory(command);
      }
    }
  }

  ~EditedLineReader() override {
    if (drawn_) {
      libedit_.handler_remove();
    }
    console_.track(nullptr);
    if (current == this) {
      current = nullptr;
    }
  }

  EditedLineReader(const EditedLineReader&) = delete;
  EditedLineReader& operator=(const EditedLineReader&) = delete;

  // Where the loop cannot wait beside the server, the line is awaited here alone.
  bool read_line(std::string& line) override {
    if (!ready_) {
      awaiting();
    }
    while (!ready_) {
      pollfd watched{STDIN_FILENO, POLLIN, 0};
      if (poll(&watched, 1, -1) < 0 && errno != EINTR) {
        ended_ = ready_ = true;
        break;
      }
      take_input();
    }
    ready_ = false;
    if (ended_) {
      return false;
    }
    line = std::move(typed_);
    return true;
  }

  bool line_at_hand() const override { return ready_; }
  std::optional<SOCKET> input_handle() const override { return STDIN_FILENO; }
  std::string_view passed_key() const override { return line_key_; }
  std::string_view held_by_device() const override { return line_held_; }

  // The editor is given the screen's current line as its prompt, from its start: redrawn, it
  // looks just as it did. Where the editor cannot be trusted to draw that line exactly, the
  // terminal's own line input reads it instead.
  void awaiting() override {
    if (drawn_ || plain_ || passing_) {
      return;
    }
    std::string_view shown = seen_.line.current();
    if (redrawn_) {
      awaited_ = !take_redrawn(shown);
      if (awaited_) {
        return;
      }
    }
    if (!std::exchange(back_from_device_, false) || !shown.empty()) {
      prompt_ = editor_prompt(shown, terminal_columns());
    }
    seen_.line.start_new_line();
    if (!prompt_) {
      plain_ = true;
      modes_.restore();
      return;
    }
    std::fputs("\r", stdout);  // past the console, which would take it for a part of the line
    std::fflush(stdout);
    current = this;
    typed_any_ = false;
    libedit_.handler_install(prompt_->prompt.c_str(), &line_done);
    drawn_ = true;
    edit_keys();  // those typed ahead
  }

  void edit_keys() {
    while (drawn_ && !ready_ && !keys_.empty()) {
      if (pass_keys_.find(keys_.front()) != std::string::npos) {
        pass_line();
        return;
      }
      libedit_.read_char();
      if (input_ended_ && !ready_) {
        take_line(nullptr);  // the editor does not always say so itself
      }
    }
  }

  // The keys come to the editor through the reader, which sees the escape key first.
  void take_input() override {
    if (plain_) {
      take_plain_input();
      return;
    }
    while ((drawn_ || passing_ || awaited_) && !ready_ && readable_now()) {
      if (awaited_) {
        draw_behind_device();
      }
      const std::string keys = keys_now();
      if (keys.empty()) {
        input_ended_ = true;
        if (drawn_) {
          take_line(nullptr);
        }
        return;
      }
      if (passing_) {
        take_passed(keys);
        continue;
      }
      const std::size_t escape = escape_key_ == '\0' ? std::string::npos : keys.find(escape_key_);
      keys_.append(keys, 0, escape);
      edit_keys();
      if (escape != std::string::npos && drawn_) {
        begin_passing(std::string_view(keys).substr(escape + 1));
      }
    }
  }

  void use_escape_key(char key) override { escape_key_ = key; }
  void use_pass_keys(const std::string& keys) override { pass_keys_ = keys; }
  bool passing_keys() const override { return passing_; }
  void take_keys(std::string& keys) override {
    keys.clear();
    keys.swap(passed_);
  }

  // The line being typed makes way: the rows it takes are cleared, the cursor at the start of
  // the first.
  void before_output() override {
    if (!drawn_) {
      return;
    }
    const int columns = terminal_columns();
    const std::size_t before_cursor =
        columns_of(prompt_->shown) +
        columns_of(
            std::string_view(*libedit_.line_buffer, static_cast<std::size_t>(*libedit_.point)));
    const std::size_t row = before_cursor / static_cast<std::size_t>(columns);
    if (row > 0) {
      std::printf("\x1b[%zuA", row);
    }
    std::fputs("\r\x1b[J", stdout);
    std::fflush(stdout);
    seen_.line.start_new_line();
    hidden_ = true;
  }

  // Drawn again below what came, as it was: behind what the server left of a line (a device that
  // redraws its prompt), else behind the prompt it had.
  void after_output() override {
    if (awaited_) {
      awaiting();  // the device may have drawn the line again now
      return;
    }
    if (!hidden_) {
      return;
    }
    hidden_ = false;
    if (!seen_.line.current().empty()) {
      std::optional<EditorPrompt> behind = editor_prompt(seen_.line.current(), terminal_columns());
      if (behind) {
        prompt_ = std::move(behind);
      } else {
        std::fputs("\n", stdout);
      }
    }
    seen_.line.start_new_line();
    std::fputs("\r", stdout);
    std::fflush(stdout);
    libedit_.set_prompt(prompt_->prompt.c_str());
    libedit_.redraw();
  }

  // Ctrl-C on a half-typed line clears it, as a shell does: the line stays on the screen marked
  // with ^C, and a new one begins below it. On an empty line it stops the run, as ever.
  bool take_stop(int signal) override {
    if (signal != SIGINT || !drawn_ || !typed_any_ || *libedit_.end == 0) {
      return false;
    }
    const std::string typed(*libedit_.line_buffer, static_cast<std::size_t>(*libedit_.end));
    // The editor's own key for it empties its line whatever its cursor; the line as it was is
    // then written over it, marked.
    keys_ = "\x15";
    while (!keys_.empty()) {
      libedit_.read_char();
    }
    std::fputs("\r", stdout);
    std::fputs(prompt_->shown.c_str(), stdout);
    std::fputs(typed.c_str(), stdout);
    std::fputs("^C\n\r", stdout);
    std::fflush(stdout);
    libedit_.redraw();
    typed_any_ = false;  // the editor tells its line's length only once the next key is read
    prefix_.clear();
    return true;
  }

  // As ssh reads one: the terminal's own line input with no echo, never the editor, which would
  // keep it in its history and its kill ring. A stop signal cuts it short.
  bool read_secret(std::string& secret) override {
    modes_.unseen_line();
    secret.clear();
    bool whole = false;
    char buffer[256];
    while (!whole) {
      bool ready[2] = {};
      if (net::wait_for_either(STDIN_FILENO, INVALID_SOCKET, std::nullopt, ready) ==
          net::Waited::interrupted) {
        break;
      }
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        break;
      }
      secret.append(buffer, static_cast<std::size_t>(got));
      whole = secret.back() == '\n';
    }
    std::fill(std::begin(buffer), std::end(buffer), '\0');
    modes_.quiet_between_lines();
    std::fflush(stdout);
    seen_.line.start_new_line();
    if (!whole) {
      std::fill(secret.begin(), secret.end(), '\0');
      secret.clear();
      return false;
    }
    secret.pop_back();
    return !secret.empty();
  }
  bool at_terminal() const override { return true; }

  void remember(const std::string& typed) override {
    add_to_memory(typed);
    seen_.words.take_whole(typed);
    if (!history_file_named()) {
      return;
    }
    switch (history_.append(typed)) {
      case HistoryFile::Appended::yes:
        break;
      case HistoryFile::Appended::not_cut_back:
        warn(cut_back_warned_, "cannot be cut back to its last commands; it grows");
        break;
      case HistoryFile::Appended::no:
        warn(warned_, "cannot be written");
        break;
    }
  }

 private:
  // The editor reads its keys through this, a character at a time in the locale's encoding: the
  // keys the reader gives it first, then the terminal.
  static int next_key(FILE* stream) {
    EditedLineReader& reader = *current;
    std::mbstate_t state{};
    for (;;) {
      char byte = 0;
      if (!reader.keys_.empty()) {
        byte = reader.keys_.front();
        reader.keys_.erase(0, 1);
      } else if (!read_key(fileno(stream), byte)) {
        reader.input_ended_ = true;
        return EOF;
      }
      // The end of input on an empty line, whatever the editor has made of the terminal's keys:
      // its own binding of it is lost once the terminal's modes have changed under it.
      if (byte == reader.modes_.end_of_input_key() &&
          (!reader.typed_any_ || *reader.libedit_.end == 0)) {
        reader.input_ended_ = true;
        return EOF;
      }
      reader.typed_any_ = true;
      wchar_t character = 0;
      const std::size_t length = std::mbrtowc(&character, &byte, 1, &state);
      if (length == static_cast<std::size_t>(-2)) {
        continue;  // more of the character is to come
      }
      if (length == static_cast<std::size_t>(-1)) {
        return static_cast<unsigned char>(byte);
      }
      return static_cast<int>(character);
    }
  }

  static bool read_key(int descriptor, char& byte) {
    for (;;) {
      const ssize_t got = read(descriptor, &byte, 1);
      if (got == 1) {
        return true;
      }
      if (got == 0 || errno != EINTR) {
        return false;
      }
    }
  }

  // What the terminal has, without a wait: empty at the end of input.
  static std::string keys_now() {
    char buffer[256];
    for (;;) {
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got >= 0 || errno != EINTR) {
        return std::string(buffer, static_cast<std::size_t>(got > 0 ? got : 0));
      }
    }
  }

  // The keyboard is the device's: the line being typed is set aside for later, and the terminal
  // gives every key as it is typed, Ctrl-C and Ctrl-Z included.
  void begin_passing(std::string_view after) {
    keys_.assign(*libedit_.line_buffer, static_cast<std::size_t>(*libedit_.end));
    libedit_.handler_remove();
    drawn_ = false;
    passing_ = true;
    modes_.every_key();
    std::fputs("\r\ncmdcon: the keys go to the device as typed; ", stdout);
    std::fputs(key_name(escape_key_).c_str(), stdout);
    std::fputs(" takes them back\r\n", stdout);
    std::fflush(stdout);
    seen_.line.start_new_line();
    take_passed(after);
  }

  void take_passed(std::string_view keys) {
    const std::size_t escape =
        escape_key_ == '\0' ? std::string_view::npos : keys.find(escape_key_);
    passed_.append(keys.substr(0, escape));
    if (escape == std::string_view::npos) {
      return;
    }
    passing_ = false;
    back_from_device_ = prompt_.has_value();  // the line comes back behind the prompt it had
    modes_.quiet_between_lines();
    std::fputs("\r\ncmdcon: the keys are cmdcon's again\r\n", stdout);
    std::fflush(stdout);
    seen_.line.start_new_line();
    keys_.append(keys.substr(escape + 1));
  }

  static std::string key_name(char key) {
    if (static_cast<unsigned char>(key) < 0x20) {
      return std::string("^") + static_cast<char>(key + '@');
    }
    return key == 0x7f ? "^?" : std::string(1, key);
  }

  static void line_done(char* typed) { current->take_line(typed); }

  void take_line(char* typed) {
    end_editing();
    ended_ = typed == nullptr;
    if (typed != nullptr) {
      typed_ = prefix_ + typed;
      std::free(typed);
      line_key_.clear();
      line_held_ = std::exchange(held_, {});
      prefix_.clear();
      return;
    }
    if (!input_ended_) {
      // At the end of input that it found itself the editor echoes "^D" after the prompt; the
      // screen is left as the end of piped input leaves it.
      std::fputs("\b\b  \b\b", stdout);
      std::fflush(stdout);
    }
  }

  void end_editing() {
    libedit_.handler_remove();
    drawn_ = false;
    modes_.quiet_between_lines();
    ready_ = true;
  }

  // A key passed to the device ends the line typed so far, which goes to the device with it; the
  // device answers (its help) and draws its prompt again with the line, which it keeps. The line
  // is then back in the editor, to finish, behind the device's prompt.
  void pass_line() {
    line_key_.assign(1, keys_.front());
    keys_.erase(0, 1);
    typed_ = prefix_;
    typed_.append(*libedit_.line_buffer, static_cast<std::size_t>(*libedit_.end));
    end_editing();
    ended_ = false;
    line_held_ = std::exchange(held_, {});
    prefix_.clear();
    redrawn_ = typed_;
  }

  // Once the device has drawn the line again behind its prompt, the editor draws it in the same
  // place, and it is the editor's to change: `shown` is left with the prompt.
  bool take_redrawn(std::string_view& shown) {
    if (shown.size() < redrawn_->size() ||
        shown.substr(shown.size() - redrawn_->size()) != *redrawn_) {
      return false;
    }
    shown.remove_suffix(redrawn_->size());
    keys_.insert(0, *redrawn_);
    held_ = std::move(*redrawn_);
    redrawn_.reset();
    return true;
  }

  // Keys typed before the device drew the line again: what the device shows stands as the
  // prompt, and the line typed goes on behind it.
  void draw_behind_device() {
    awaited_ = false;
    held_ = prefix_ = std::move(*redrawn_);
    redrawn_.reset();
    awaiting();
  }

  // The terminal's own line input gives a line at a time, with its line feed.
  void take_plain_input() {
    char buffer[4096];
    while (!ready_ && readable_now()) {
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        ended_ = typed_.empty();
        ready_ = true;
        break;
      }
      typed_.append(buffer, static_cast<std::size_t>(got));
      if (typed_.back() == '\n') {
        typed_.pop_back();
        ready_ = true;
      }
    }
    if (ready_) {
      plain_ = false;
    }
  }

  // Tab completes from the session's words; after a redirect's "> ", local file names.
  static char** complete(const char* text, int start, int) {
    EditedLineReader& reader = *current;
    const std::string_view before(*reader.libedit_.line_buffer, static_cast<std::size_t>(start));
    const std::size_t sign = before.find_last_not_of(' ');
    if (sign != std::string_view::npos && before[sign] == '>' && sign + 1 < before.size()) {
      *reader.libedit_.attempted_completion_over = 0;
      return nullptr;
    }
    *reader.libedit_.attempted_completion_over = 1;
    reader.candidates_ = reader.seen_.words.completing(text);
    return reader.libedit_.completion_matches(text, &next_candidate);
  }

  static char* next_candidate(const char*, int state) {
    static std::size_t next = 0;
    EditedLineReader& reader = *current;
    if (state == 0) {
      next = 0;
    }
    if (next >= reader.candidates_.size()) {
      return nullptr;
    }
    return strdup(reader.candidates_[next++].c_str());
  }

  bool history_file_named() const { return !history_file().empty(); }

  // Up recalls the commands sent, a repeat of the one before only once.
  void add_to_memory(const std::string& command) {
    if (command == last_in_memory_) {
      return;
    }
    last_in_memory_ = command;
    libedit_.add_history(command.c_str());
  }

  // A history that fails never stops the client; each failure is said once, apart from the
  // dialogue.
  static void warn(bool& warned, const char* what) {
    if (!warned) {
      warned = true;
      std::fprintf(stderr, "cmdcon: the history file %s %s\n", history_file().c_str(), what);
    }
  }

  // The editor's callbacks carry no pointer of their own: they reach the one reader through this.
  static inline EditedLineReader* current = nullptr;

  StandardStream& console_;
  const LibeditCalls& libedit_;
  TerminalModes modes_;
  ConsoleSeen seen_;
  HistoryFile history_;
  std::string last_in_memory_;
  std::optional<EditorPrompt> prompt_;   // of the line being typed
  std::string typed_;                    // the line typed, once it is whole
  std::vector<std::string> candidates_;  // of the Tab in hand
  std::string keys_;                     // for the editor before the terminal's
  std::string passed_;                   // typed for the device, to be sent
  std::string pass_keys_;                // each ends the line as a key passed to the device
  std::string line_key_;                 // that ended the line read last
  std::string line_held_;                // by the device, of the line read last
  std::string held_;                     // by the device, of the line being typed
  std::string prefix_;  // held and shown by the device, before what the editor has of the line
  std::optional<std::string> redrawn_;  // passed to the device, to be drawn again by it
  bool awaited_ = false;                // the loop waits while the device draws it
  char escape_key_ = '\x1d';
  bool passing_ = false;  // the keyboard is the device's
  bool back_from_device_ = false;
  // A key has come from the terminal since the line began, or since Ctrl-C emptied it: until
  // then the editor's length of the line is the last line's.
  bool typed_any_ = false;
  bool input_ended_ = false;
  bool drawn_ = false;   // the editor has the line
  bool plain_ = false;   // the terminal's own line input has it
  bool hidden_ = false;  // it made way for output
  bool ready_ = false;   // a line, or the end, is at hand
  bool ended_ = false;
  bool warned_ = false;
  bool cut_back_warned_ = false;
};

}  // namespace

std::unique_ptr<LineReader> make_edited_line_reader(StandardStream& console) {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0 || dumb_terminal() ||
      !editor_locale()) {
    return nullptr;
  }
  std::string failure;
  const LibeditCalls* libedit = load_libedit(failure);
  if (libedit == nullptr) {
    std::fprintf(stderr, "cmdcon: no line editing: %s\n", failure.c_str());
    return nullptr;
  }
  return std::make_unique<EditedLineReader>(console, *libedit);
}
