// The terminal's line editor. The loop prints its prompt itself, or an answer completes it, so
// the editor is given the screen's current line as its prompt after the cursor has gone back to
// the start of that line: redrawn, it looks just as it did. Where the editor cannot be trusted
// to draw that line exactly, the line is read with the terminal's own line input instead.
#include "client/terminal/edited_line_reader.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/output/console.h"
#include "client/terminal/history_file.h"
#include "client/terminal/libedit_calls.h"
#include "client/terminal/screen_line.h"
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

// One line from the terminal's own line input, which shows and carries every byte as typed.
bool read_line_from_terminal(std::string& line) {
  line.clear();
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return !line.empty();
    }
    line.append(buffer, static_cast<std::size_t>(got));
    if (line.back() == '\n') {
      line.pop_back();
      return true;
    }
  }
}

class EditedLineReader : public LineReader {
 public:
  EditedLineReader(StandardStream& console, const LibeditCalls& libedit)
      : console_(console), libedit_(libedit), history_(history_file(), history_lines) {
    console_.track(&screen_line_);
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

  ~EditedLineReader() override { console_.track(nullptr); }

  EditedLineReader(const EditedLineReader&) = delete;
  EditedLineReader& operator=(const EditedLineReader&) = delete;

  bool read_line(std::string& line) override {
    const std::optional<EditorPrompt> prompt =
        editor_prompt(screen_line_.current(), terminal_columns());
    screen_line_.start_new_line();
    if (!prompt) {
      return read_line_from_terminal(line);
    }
    // Past the console, which would take the return for a part of the line.
    std::fputs("\r", stdout);
    std::fflush(stdout);
    char* typed = libedit_.readline(prompt->prompt.c_str());
    if (typed == nullptr) {
      // At the end of input the editor echoes "^D" after the prompt; the screen is left as the
      // end of piped input leaves it.
      std::fputs("\b\b  \b\b", stdout);
      return false;
    }
    line = typed;
    std::free(typed);
    return true;
  }

  void remember(const std::string& typed) override {
    add_to_memory(typed);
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

  StandardStream& console_;
  const LibeditCalls& libedit_;
  ScreenLine screen_line_;
  HistoryFile history_;
  std::string last_in_memory_;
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
