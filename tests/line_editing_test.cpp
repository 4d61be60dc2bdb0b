// Line editing at a real terminal: tmux runs the client, send-keys types, capture-pane reads
// the screen as the user sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

// One tmux server of its own, running one command in an 80-column window.
class Terminal {
 public:
  explicit Terminal(const std::string& command)
      : socket_(testing::TempDir() + "/cmdcon-tmux-" + std::to_string(getpid()) + "-" +
                std::to_string(++count_)),
        status_file_(socket_ + ".status") {
    std::remove(status_file_.c_str());
    // The shell behind the command keeps its exit status, which tmux does not always learn.
    const std::string recorded = command + "; echo $? > " + status_file_;
    tmux({"new-session", "-d", "-s", "t", "-x", "80", "-y", "24", recorded, ";", "set-option", "-t",
          "t", "remain-on-exit", "on"});
  }
  ~Terminal() {
    tmux({"kill-server"});
    std::remove(status_file_.c_str());
    std::remove(socket_.c_str());
  }

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Types `keys` once the line editor has the terminal. Keys typed before it has taken the
  // terminal into its own mode may be lost, as they would be for a user.
  void keys(const std::vector<std::string>& keys) const {
    wait_for_editor();
    std::vector<std::string> args{"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }

  // The screen's lines with their trailing blanks, and the blank lines at the end, dropped.
  std::string screen() const {
    std::string text = tmux({"capture-pane", "-p", "-t", "t"});
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
      text.pop_back();
    }
    return text;
  }

  // Waits until the screen ends with `tail`; false after ten seconds.
  bool shows(const std::string& tail) const {
    for (int i = 0; i < 200; ++i) {
      const std::string now = screen();
      if (now.size() >= tail.size() &&
          now.compare(now.size() - tail.size(), tail.size(), tail) == 0) {
        return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  // The exit status of the command once it has ended; -1 while it runs, after ten seconds.
  int exit_status() const {
    for (int i = 0; i < 200; ++i) {
      std::ifstream file(status_file_);
      int status = -1;
      if (file >> status) {
        return status;
      }
      std::this_thread::sleep_for(50ms);
    }
    return -1;
  }

 private:
  // Waits up to ten seconds until the editor waits for a key: the terminal out of
  // line-at-a-time mode, and the client blocked reading its standard input.
  void wait_for_editor() const {
    std::string tty = tmux({"display-message", "-p", "-t", "t", "#{pane_tty} #{pane_pid}"});
    const std::string shell = tty.substr(tty.find(' ') + 1, tty.find('\n') - tty.find(' ') - 1);
    tty.erase(tty.find(' '));
    std::string pid;  // the client, which the pane's shell started
    std::ifstream("/proc/" + shell + "/task/" + shell + "/children") >> pid;
    const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY);
    for (int i = 0; fd >= 0 && i < 500; ++i) {
      termios mode{};
      std::ifstream call("/proc/" + pid + "/syscall");
      std::string number, descriptor;
      call >> number >> descriptor;
      if (tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) == 0 && number == "0" &&
          descriptor == "0x0") {
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    if (fd >= 0) {
      close(fd);
    }
  }

  std::string tmux(const std::vector<std::string>& args, bool detached = false) const {
    std::vector<std::string> argv{"tmux", "-S", socket_, "-f", "/dev/null"};
    if (detached) {
      argv.insert(argv.begin(), {"sh", "-c", "exec \"$@\" > /dev/null 2>&1", "sh"});
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv).out;
  }

  static inline int count_ = 0;
  std::string socket_;
  std::string status_file_;
};

// The shell command that runs the client in `dir`, so that whatever it writes stays there.
std::string client_in_terminal(const TempDir& dir, int port, const std::string& environment) {
  return "cd " + dir.path() + " && env " + environment + " " + client_command({}).back() + " " +
         std::to_string(port);
}

// The commands a history file holds, in order, as libedit writes them (blanks encoded).
std::vector<std::string> history_lines(const TempDir& dir, const std::string& name) {
  std::istringstream text(dir.read(name));
  std::vector<std::string> lines;
  for (std::string line; std::getline(text, line);) {
    if (line != "_HiStOrY_V2_") {
      lines.push_back(line);
    }
  }
  return lines;
}

TEST(LineEditing, RecallsAndEditsCommandsWithEachPromptShownOnce) {
  TempDir dir;
  const std::string history = dir.file("history");
  ScriptedListener server;
  server.expect("eval 6*7").send("42\nOk").expect("eval 6*8").send("48\nOk");
  server.expect("xeval 6*8").send("Syntax error");
  server.start();
  {
    Terminal terminal(client_in_terminal(dir, server.port(), "CMDCON_HISTFILE=" + history));
    ASSERT_TRUE(terminal.shows("\nOk>")) << terminal.screen();
    terminal.keys({"eval 6*7", "Enter"});
    ASSERT_TRUE(terminal.shows("42\nOk>"));
    terminal.keys({"Up", "BSpace", "8", "Enter"});
    ASSERT_TRUE(terminal.shows("48\nOk>"));
    terminal.keys({"Up", "C-a", "x", "Enter"});
    ASSERT_TRUE(terminal.shows("Syntax error\nOk>"));
    EXPECT_EQ(terminal.screen(), banner +
                                     "Ok> eval 6*7\n42\nOk> eval 6*8\n48\n"
                                     "Ok> xeval 6*8\nSyntax error\nOk>");
    terminal.keys({"C-d"});
    EXPECT_EQ(terminal.exit_status(), 0);
  }
  EXPECT_EQ(server.finish(), "eval 6*7eval 6*8xeval 6*8");

  struct stat file;
  ASSERT_EQ(stat(history.c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 0777, 0600u);

  ScriptedListener again;
  again.start();
  Terminal terminal(client_in_terminal(dir, again.port(), "CMDCON_HISTFILE=" + history));
  ASSERT_TRUE(terminal.shows("\nOk>"));
  terminal.keys({"Up"});
  EXPECT_TRUE(terminal.shows("\nOk> xeval 6*8"));
  terminal.keys({"Up"});
  EXPECT_TRUE(terminal.shows("\nOk> eval 6*8"));
  terminal.keys({"C-u", "quit", "Enter"});
  EXPECT_EQ(terminal.exit_status(), 0);
  again.finish();
}

TEST(LineEditing, HistoryHoldsSentCommandsOnlyOnceEach) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("1\nOk").expect("a").send("2\nOk").expect("b").send("3\nOk");
  server.start();
  const std::string environment = "-u CMDCON_HISTFILE HOME=" + dir.path();
  {
    Terminal terminal(client_in_terminal(dir, server.port(), environment));
    ASSERT_TRUE(terminal.shows("\nOk>")) << terminal.screen();
    for (const char* line : {"a", "a", "", "   > f", "b > out"}) {
      terminal.keys({line, "Enter"});
    }
    ASSERT_TRUE(terminal.shows("\nOk> b > out\nOk>"));
    EXPECT_EQ(terminal.screen(), banner + "Ok> a\n1\nOk> a\n2\nOk>\nOk>    > f\nOk> b > out\nOk>");
    terminal.keys({"quit", "Enter"});
    EXPECT_EQ(terminal.exit_status(), 0);
  }
  server.finish();
  EXPECT_EQ(dir.read("out"), "3\n");
  EXPECT_EQ(history_lines(dir, ".cmdcon_history"),
            (std::vector<std::string>{"a", "b\\040>\\040out"}));
  ScriptedListener again;
  again.start();
  Terminal terminal(client_in_terminal(dir, again.port(), environment));
  ASSERT_TRUE(terminal.shows("\nOk>"));
  terminal.keys({"Up"});
  EXPECT_TRUE(terminal.shows("\nOk> b > out"));
  terminal.keys({"Up"});
  EXPECT_TRUE(terminal.shows("\nOk> a"));
  terminal.keys({"C-u", "C-d"});
  EXPECT_EQ(terminal.exit_status(), 0);
  again.finish();
}

TEST(LineEditing, AHistoryFileThatFailsOrIsTurnedOffNeverStopsTheClient) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("1\nOk");
  server.start();
  Terminal terminal(
      client_in_terminal(dir, server.port(),
                         "HOME=" + dir.path() + " CMDCON_HISTFILE=" + dir.file("missing/history")));
  ASSERT_TRUE(terminal.shows("\nOk>"));
  terminal.keys({"a", "Enter"});
  EXPECT_TRUE(terminal.shows("1\nOk>"));
  EXPECT_NE(terminal.screen().find("cmdcon: the history file "), std::string::npos);
  terminal.keys({"C-d"});
  EXPECT_EQ(terminal.exit_status(), 0);
  server.finish();

  ScriptedListener off;
  off.expect("b").send("2\nOk");
  off.start();
  Terminal quiet(client_in_terminal(dir, off.port(), "HOME=" + dir.path() + " CMDCON_HISTFILE="));
  ASSERT_TRUE(quiet.shows("\nOk>"));
  quiet.keys({"b", "Enter"});
  EXPECT_TRUE(quiet.shows("2\nOk>"));
  quiet.keys({"C-d"});
  EXPECT_EQ(quiet.exit_status(), 0);
  off.finish();
  EXPECT_FALSE(dir.has(".cmdcon_history"));
}

}  // namespace
