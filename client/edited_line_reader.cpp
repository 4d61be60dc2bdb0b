// The terminal's line editor. The loop prints its prompt itself, or an answer completes it,
// so the editor is given the screen's current line as its prompt after the cursor has gone
// back to the start of that line: redrawn, it looks just as it did.
#include "client/edited_line_reader.h"

#include <editline/readline.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client/console.h"
#include "client/screen_line.h"

namespace {

constexpr int history_lines = 1000;

// The history file: CMDCON_HISTFILE, where an empty value means none, else ~/.cmdcon_history.
std::string history_file() {
  if (const char* named = std::getenv("CMDCON_HISTFILE")) {
    return named;
  }
  const char* home = std::getenv("HOME");
  return home == nullptr || *home == '\0' ? std::string() : std::string(home) + "/.cmdcon_history";
}

class EditedLineReader : public LineReader {
 public:
  explicit EditedLineReader(StandardStream& console)
      : console_(console), history_file_(history_file()) {
    console_.track(&screen_line_);
    using_history();
    stifle_history(history_lines);
    if (!history_file_.empty()) {
      const int error = read_history(history_file_.c_str());
      if (error != 0 && error != ENOENT) {
        warn("cannot be read");
      }
    }
  }

  ~EditedLineReader() override { console_.track(nullptr); }

  EditedLineReader(const EditedLineReader&) = delete;
  EditedLineReader& operator=(const EditedLineReader&) = delete;

  bool read_line(std::string& line) override {
    const std::string prompt = screen_line_.current();
    // Past the console, which would take the return for a part of the line.
    std::fputs("\r", stdout);
    std::fflush(stdout);
    char* typed = readline(prompt.c_str());
    screen_line_.start_new_line();
    if (typed == nullptr) {
      return false;
    }
    line = typed;
    std::free(typed);
    return true;
  }

  void remember(const std::string& typed) override {
    if (typed == previous_sent_) {
      return;
    }
    previous_sent_ = typed;
    add_history(typed.c_str());
    save_history();
  }

 private:
  // Commands can hold secrets: the file is made readable and writable by its owner only.
  void save_history() {
    if (history_file_.empty()) {
      return;
    }
    const int fd = open(history_file_.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd >= 0) {
      close(fd);
    }
    if (fd < 0 || write_history(history_file_.c_str()) != 0) {
      warn("cannot be written");
    }
  }

  // A history that fails never stops the client; it is said once, apart from the dialogue.
  void warn(const char* what) {
    if (!warned_) {
      warned_ = true;
      std::fprintf(stderr, "cmdcon: the history file %s %s\n", history_file_.c_str(), what);
    }
  }

  StandardStream& console_;
  ScreenLine screen_line_;
  std::string history_file_;
  std::string previous_sent_;
  bool warned_ = false;
};

}  // namespace

std::unique_ptr<LineReader> make_edited_line_reader(StandardStream& console) {
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
    return nullptr;
  }
  return std::make_unique<EditedLineReader>(console);
}
