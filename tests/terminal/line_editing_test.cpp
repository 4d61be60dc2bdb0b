// Line editing at a real terminal: tmux runs the client, send-keys types, capture-pane reads
// the screen as the user sees it. The client runs in a temporary directory of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/installed.h"
#include "tests/support/known_servers.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/temp_dir.h"

namespace {

// tmux is the terminal of every test here.
template <typename Base>
class AtATerminal : public Base {
 protected:
  void SetUp() override { REQUIRE_INSTALLED(program_installed("tmux"), "tmux"); }
};

using namespace std::chrono_literals;
using namespace std::string_literals;

// One tmux server of its own, running one command in an 80-column window. The server runs in
// the foreground as a child of the test, its socket in a folder of its own, and ends with the
// test whatever its outcome, even when the test is killed.
class Terminal {
 public:
  explicit Terminal(const std::string& command)
      : folder_(private_folder()), socket_(folder_ + "/tmux"), status_file_(folder_ + "/status") {
    ChildProcess::Setup setup;
    setup.dies_with_parent = true;
    const int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    setup.stdio = {null_device, null_device, null_device};
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"tmux", "-D", "-S", socket_, "-f", "/dev/null"}, setup);
    close(null_device);
    if (!wait_for_socket()) {
      throw std::runtime_error("the tmux server did not start");
    }
    // The shell behind the command keeps its exit status, which tmux does not always learn, and
    // then stays, so that the screen can still be read as the command left it. It outlives the
    // Ctrl-C that the terminal sends to it too, and the command gets SIGINT's usual effect.
    const std::string recorded =
        "trap : INT; " + command + "; echo $? > " + status_file_ + "; exec sleep 300";
    const ProcessResult started =
        run_process({"tmux", "-S", socket_, "-f", "/dev/null", "new-session", "-d", "-s", "t", "-x",
                     "80", "-y", "24", recorded});
    if (started.status != 0) {
      throw std::runtime_error("tmux did not start the session: " + started.err);
    }
  }
  ~Terminal() {
    tmux({"kill-server"});
    server_.reset();
    std::filesystem::remove_all(folder_);
  }

  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Types `keys` once the client waits for them.
  void keys(const std::vector<std::string>& keys) const {
    wait_until_reading();
    keys_now(keys);
  }

  // Types `keys` at once, whatever the client is doing: keys typed ahead.
  void keys_now(const std::vector<std::string>& keys) const {
    std::vector<std::string> args{"send-keys", "-t", "t"};
    args.insert(args.end(), keys.begin(), keys.end());
    tmux(args);
  }

  // The screen's lines with their trailing blanks, and the blank lines at the end, dropped;
  // with `attributes`, the sequences that set colours and attributes included.
  std::string screen(bool attributes = false) const {
    std::string text = attributes ? tmux({"capture-pane", "-p", "-e", "-t", "t"})
                                  : tmux({"capture-pane", "-p", "-t", "t"});
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
      text.pop_back();
    }
    return text;
  }

  // Waits until the screen ends with `tail`; false after the time-out, or once the command has
  // ended without showing it.
  bool shows(const std::string& tail) const {
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    while (std::chrono::steady_clock::now() < deadline) {
      const bool ended = !running();
      const std::string now = screen();
      if (now.size() >= tail.size() &&
          now.compare(now.size() - tail.size(), tail.size(), tail) == 0) {
        return true;
      }
      if (ended) {
        return false;
      }
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // The screen once it differs from `before` and has then stayed the same a while: a terminal
  // draws what the client or its own echo wrote some time after the write, and maybe in parts.
  std::string changed_from(const std::string& before, bool attributes = false) const {
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    std::string now = screen(attributes);
    while (now == before && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(5ms);
      now = screen(attributes);
    }
    for (auto still_since = std::chrono::steady_clock::now();
         std::chrono::steady_clock::now() - still_since < 100ms &&
         std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(5ms);
      std::string later = screen(attributes);
      if (later != now) {
        now = std::move(later);
        still_since = std::chrono::steady_clock::now();
      }
    }
    return now;
  }

  // True while the command runs.
  bool running() const { return !std::ifstream(status_file_).is_open(); }

  // The exit status of the command once it has ended; -1 while it runs after the time-out.
  int exit_status() const {
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::ifstream file(status_file_);
      int status = -1;
      if (file >> status) {
        return status;
      }
      std::this_thread::sleep_for(5ms);
    }
    return -1;
  }

  // Waits until the client reads its standard input: with the editor, the terminal is then in
  // the editor's own mode, so no key is echoed by the terminal before the editor has it. A
  // client that has ended reads nothing more.
  void wait_until_reading() const {
    // The pane's shell stays the same for the terminal's life: asked for once, since a tmux
    // started for each key is what a busy machine makes slow.
    if (shell_.empty()) {
      const std::string panes = tmux({"display-message", "-p", "-t", "t", "#{pane_pid}"});
      shell_ = panes.substr(0, panes.find('\n'));
    }
    const std::string& shell = shell_;
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    while (std::chrono::steady_clock::now() < deadline && running()) {
      std::string pid;  // the client, which the pane's shell started
      std::ifstream("/proc/" + shell + "/task/" + shell + "/children") >> pid;
      std::ifstream call("/proc/" + pid + "/syscall");
      std::string number, first, second;
      call >> number >> first >> second;
      // A read of standard input, or a wait on it beside the server (ppoll of two handles).
      const bool reads = number == std::to_string(SYS_read) && first == "0x0";
      const bool waits = number == std::to_string(SYS_ppoll) && second == "0x2";
      if (!pid.empty() && (reads || waits)) {
        return;
      }
      std::this_thread::sleep_for(1ms);
    }
  }

 private:
  std::string tmux(const std::vector<std::string>& args) const {
    std::vector<std::string> argv{"tmux", "-S", socket_, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv).out;
  }

  static std::string private_folder() {
    std::string folder = testing::TempDir() + "/cmdcon-tmux-XXXXXX";
    if (mkdtemp(folder.data()) == nullptr) {
      throw std::runtime_error("cannot make a folder for tmux");
    }
    return folder;
  }

  bool wait_for_socket() const {
    const auto deadline = std::chrono::steady_clock::now() + wait_limit;
    struct stat file {};
    while (stat(socket_.c_str(), &file) != 0 || !S_ISSOCK(file.st_mode)) {
      if (std::chrono::steady_clock::now() >= deadline || server_->wait_for_exit(0ms)) {
        return false;
      }
      std::this_thread::sleep_for(1ms);
    }
    return true;
  }

  std::string folder_;
  std::string socket_;
  std::string status_file_;
  mutable std::string shell_;  // the pid of the pane's shell, once it is known
  std::unique_ptr<ChildProcess> server_;
};

// The shell command that runs the client in `dir` with `environment` set. By default the
// terminal can edit (TERM=screen, as tmux's own) and the locale is UTF-8.
std::string client_in_terminal(const TempDir& dir, int port, const std::string& environment,
                               const std::string& redirections = "",
                               const std::string& options = "") {
  return "cd " + dir.path() + " && env TERM=screen LANG=C.UTF-8 env " + environment + " " +
         client_command({}).back() + " " + options + (options.empty() ? "" : " ") +
         std::to_string(port) + redirections;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

class LineEditing : public AtATerminal<testing::Test> {};

TEST_F(LineEditing, RecallsAndEditsCommandsWithEachPromptShownOnce) {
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

// The file holds each command sent once, as typed, however often it was sent in a row, and a
// command that is the file's last line when a run begins is not stored again.
TEST_F(LineEditing, HistoryHoldsSentCommandsOnlyOnceEach) {
  TempDir dir;
  const std::string environment = "-u CMDCON_HISTFILE HOME=" + dir.path();
  for (int run = 0; run < 2; ++run) {
    ScriptedListener server;
    server.expect("b").send("0\nOk").expect("a").send("1\nOk").expect("a").send("2\nOk");
    server.expect("b").send("3\nOk");
    server.start();
    Terminal terminal(client_in_terminal(dir, server.port(), environment));
    ASSERT_TRUE(terminal.shows("\nOk>")) << terminal.screen();
    for (const char* line : {"b", "a", "a", "", "   > f", "b > out"}) {
      terminal.keys({line, "Enter"});
    }
    ASSERT_TRUE(terminal.shows("\nOk> b > out\nOk>"));
    terminal.keys({"quit", "Enter"});
    EXPECT_EQ(terminal.exit_status(), 0);
    server.finish();
  }
  EXPECT_EQ(dir.read("out"), "3\n");
  EXPECT_EQ(lines_of(dir.read(".cmdcon_history")),
            (std::vector<std::string>{"b", "a", "b > out", "b", "a", "b > out"}));
}

TEST_F(LineEditing, TwoSessionsAtOnceKeepEachOthersCommands) {
  TempDir dir;
  const std::string environment = "CMDCON_HISTFILE=" + dir.file("h");
  ScriptedListener one, other;
  one.expect("a1").send("Ok").expect("a2").send("Ok");
  other.expect("b1").send("Ok").expect("b2").send("Ok");
  one.start();
  other.start();
  {
    Terminal first(client_in_terminal(dir, one.port(), environment));
    Terminal second(client_in_terminal(dir, other.port(), environment));
    for (const auto& [terminal, command] : std::vector<std::pair<Terminal*, const char*>>{
             {&first, "a1"}, {&second, "b1"}, {&first, "a2"}, {&second, "b2"}}) {
      terminal->keys({command, "Enter"});
      ASSERT_TRUE(terminal->shows(std::string(command) + "\nOk>"));
    }
    first.keys({"C-d"});
    second.keys({"C-d"});
    EXPECT_EQ(first.exit_status(), 0);
    EXPECT_EQ(second.exit_status(), 0);
  }
  one.finish();
  other.finish();
  EXPECT_EQ(lines_of(dir.read("h")), (std::vector<std::string>{"a1", "b1", "a2", "b2"}));
}

TEST_F(LineEditing, AHistoryFileThatFailsOrIsTurnedOffNeverStopsTheClient) {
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

// With standard error closed, the history's warning must not reach the server by the socket's
// taking its descriptor.
TEST_F(LineEditing, AClosedStandardErrorTakesNoneOfTheDialogue) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("1\nOk");
  server.start();
  Terminal terminal(client_in_terminal(dir, server.port(),
                                       "CMDCON_HISTFILE=" + dir.file("missing/history"), " 2>&-"));
  ASSERT_TRUE(terminal.shows("\nOk>"));
  terminal.keys({"a", "Enter"});
  EXPECT_TRUE(terminal.shows("1\nOk>"));
  terminal.keys({"C-d"});
  EXPECT_EQ(terminal.exit_status(), 0);
  server.finish();
}

// Typed text is sent byte for byte and recalled the same, in a UTF-8 locale and in the plain C
// locale alike.
TEST_F(LineEditing, TypedTextIsSentAsTyped) {
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    TempDir dir;
    const std::string typed = "say é ü 漢字";
    ScriptedListener server;
    server.expect(typed).send("1\nOk").expect(typed).send("2\nOk");
    server.start();
    Terminal terminal(
        client_in_terminal(dir, server.port(), "CMDCON_HISTFILE= LANG=" + std::string(locale)));
    ASSERT_TRUE(terminal.shows("\nOk>"));
    terminal.keys({typed, "Enter"});
    ASSERT_TRUE(terminal.shows("1\nOk>"));
    terminal.keys({"Up"});
    EXPECT_TRUE(terminal.shows("Ok> " + typed));
    terminal.keys({"Enter"});
    ASSERT_TRUE(terminal.shows("2\nOk>"));
    terminal.keys({"C-d"});
    EXPECT_EQ(terminal.exit_status(), 0);
    server.finish();
  }
}

// Without a terminal that can edit, there is no editor: an arrow key reaches the line as the
// terminal's bytes.
TEST_F(LineEditing, ADumbTerminalOrNoneGetsNoEditor) {
  for (const char* term : {"TERM=dumb", "-u TERM"}) {
    SCOPED_TRACE(term);
    TempDir dir;
    ScriptedListener server;
    server.expect("ab\x1b[Dc").send("1\nOk");
    server.start();
    Terminal terminal(client_in_terminal(dir, server.port(), std::string(term)));
    ASSERT_TRUE(terminal.shows("\nOk>"));
    terminal.keys({"ab", "Left", "c", "Enter"});
    ASSERT_TRUE(terminal.shows("1\nOk>"));
    terminal.keys({"C-d"});
    EXPECT_EQ(terminal.exit_status(), 0);
    server.finish();
  }
}

// What the server says while the user types goes above the line being typed, which is drawn
// again below it as it was, the cursor where it stood; and while no one types, at once too.
TEST_F(LineEditing, TheServerIsHeardWhileTheUserTypes) {
  TempDir dir;
  ScriptedListener server;
  server.hold().send("%LINK-3 up\n").expect("sh ip ro").send("routes\nOk");
  server.hold().send("%LINK-3 down\n").expect("x").send("Ok");
  server.start();
  Terminal terminal(client_in_terminal(dir, server.port(), "CMDCON_HISTFILE="));
  ASSERT_TRUE(terminal.shows("\nOk>"));
  terminal.keys({"sh ro", "Left", "Left"});
  ASSERT_TRUE(terminal.shows("Ok> sh ro"));
  ASSERT_TRUE(server.wait_until_holding());
  server.release();
  ASSERT_TRUE(terminal.shows("%LINK-3 up\nOk> sh ro"));
  terminal.keys({"ip ", "Enter"});
  ASSERT_TRUE(terminal.shows("routes\nOk>"));
  ASSERT_TRUE(server.wait_until_holding());
  server.release();
  ASSERT_TRUE(terminal.shows("routes\n%LINK-3 down\nOk>"));
  terminal.keys({"x", "Enter"});
  ASSERT_TRUE(terminal.shows("%LINK-3 down\nOk> x\nOk>"));
  EXPECT_EQ(terminal.screen(),
            banner + "%LINK-3 up\nOk> sh ip ro\nroutes\n%LINK-3 down\nOk> x\nOk>");
  terminal.keys({"C-d"});
  EXPECT_EQ(terminal.exit_status(), 0);
  EXPECT_EQ(server.finish(), "sh ip rox");
}

// Keys typed while an answer arrives are not echoed into it: they wait for the next line. Ctrl-C
// on a half-typed line clears it and keeps the session; on an empty line it ends the run.
TEST_F(LineEditing, KeysTypedAheadWaitAndCtrlCClearsTheLine) {
  TempDir dir;
  ScriptedListener server;
  server.expect("a").hold().send("1\nOk").expect("bc").send("2\nOk");
  server.start();
  Terminal terminal(client_in_terminal(dir, server.port(), "CMDCON_HISTFILE="));
  ASSERT_TRUE(terminal.shows("\nOk>"));
  terminal.keys({"a", "Enter"});
  ASSERT_TRUE(server.wait_until_holding());
  terminal.keys_now({"b"});
  server.release();
  ASSERT_TRUE(terminal.shows("Ok> a\n1\nOk> b"));
  terminal.keys({"c", "Enter"});
  ASSERT_TRUE(terminal.shows("2\nOk>"));
  terminal.keys({"half typed", "Left"});
  ASSERT_TRUE(terminal.shows("Ok> half typed"));
  terminal.keys({"C-c"});
  ASSERT_TRUE(terminal.shows("Ok> half typed^C\nOk>")) << terminal.screen();
  terminal.keys({"C-c"});
  EXPECT_EQ(terminal.exit_status(), 128 + SIGINT);
  EXPECT_EQ(server.finish(), "abc");
}

// With --interrupt, Ctrl-C while an answer is awaited goes to the device as its interrupt, and
// the session goes on with the device's answer to it.
TEST_F(LineEditing, CtrlCWithInterruptStopsTheDevicesCommandNotTheSession) {
  TempDir dir;
  ScriptedListener server;
  server.expect("ping").send("1\n").hold().expect("\x03").send("stopped\nOk");
  server.expect("x").send("Ok");
  server.start();
  Terminal terminal(
      client_in_terminal(dir, server.port(), "CMDCON_HISTFILE=", "", "--interrupt '\\x03'"));
  ASSERT_TRUE(terminal.shows("\nOk>"));
  terminal.keys({"ping", "Enter"});
  ASSERT_TRUE(server.wait_until_holding());
  ASSERT_TRUE(terminal.shows("Ok> ping\n1"));
  terminal.keys_now({"C-c"});
  server.release();
  ASSERT_TRUE(terminal.shows("1\nstopped\nOk>"));
  terminal.keys({"x", "Enter"});
  ASSERT_TRUE(terminal.shows("Ok> x\nOk>"));
  terminal.keys({"C-d"});
  EXPECT_EQ(terminal.exit_status(), 0);
  EXPECT_EQ(server.finish(), "ping\x03x");
}

// The escape key hands the keyboard to the device: every key goes as typed, Ctrl-C among them,
// and what the device sends is shown as it comes; the key again takes it back, and the line
// being typed when it was pressed is there to finish.
TEST_F(LineEditing, TheEscapeKeyHandsTheKeyboardToTheDeviceAndBack) {
  TempDir dir;
  ScriptedListener server;
  server.expect("ab\x03").send("[ab^C]");
  server.expect("show x").send("1\nOk");
  server.start();
  Terminal terminal(client_in_terminal(dir, server.port(), "CMDCON_HISTFILE="));
  ASSERT_TRUE(terminal.shows("\nOk>"));
  terminal.keys({"show", "C-]"});
  ASSERT_TRUE(terminal.shows("cmdcon: the keys go to the device as typed; ^] takes them back"));
  terminal.keys({"ab", "C-c"});
  ASSERT_TRUE(terminal.shows("takes them back\n[ab^C]"));
  terminal.keys({"C-]"});
  ASSERT_TRUE(terminal.shows("cmdcon: the keys are cmdcon's again\nOk> show")) << terminal.screen();
  terminal.keys({" x", "Enter"});
  ASSERT_TRUE(terminal.shows("1\nOk>"));
  terminal.keys({"C-d"});
  EXPECT_EQ(terminal.exit_status(), 0);
  EXPECT_EQ(server.finish(), "ab\x03show x");
}

// Tab completes from the session's own words, those of its answers and commands, never from the
// names of local files; after a redirect's "> ", from the files.
TEST_F(LineEditing, TabCompletesTheSessionsWordsNotLocalFiles) {
  TempDir dir;
  std::ofstream(dir.file("router.pw")) << "x\n";
  ScriptedListener server;
  server.expect("x").send("interfaces: GigabitEthernet0/1\nOk");
  server.expect("show GigabitEthernet0/1 ").send("up\nOk");
  server.expect("show ro").send("y\nOk");
  server.start();
  Terminal terminal(client_in_terminal(dir, server.port(), "CMDCON_HISTFILE="));
  ASSERT_TRUE(terminal.shows("\nOk>"));
  terminal.keys({"x", "Enter"});
  ASSERT_TRUE(terminal.shows("GigabitEthernet0/1\nOk>"));
  terminal.keys({"show Gig", "Tab"});
  ASSERT_TRUE(terminal.shows("Ok> show GigabitEthernet0/1")) << terminal.screen();
  terminal.keys({"Enter"});
  ASSERT_TRUE(terminal.shows("up\nOk>"));
  terminal.keys({"show ro", "Tab", "Enter"});
  ASSERT_TRUE(terminal.shows("y\nOk>"));
  terminal.keys({"show > rou", "Tab"});
  ASSERT_TRUE(terminal.shows("Ok> show > router.pw"));
  terminal.keys({"C-u", "C-d"});
  EXPECT_EQ(terminal.exit_status(), 0);
  EXPECT_EQ(server.finish(), "xshow GigabitEthernet0/1 show ro");
}

// A password asked for with none given is typed at the terminal, unseen, as ssh reads one: never
// on the screen, nor in the history. An empty Enter at the device's prompt asks it for its prompt
// again.
TEST_F(LineEditing, APasswordIsTypedUnseen) {
  TempDir dir;
  const std::string history = dir.file("history");
  ScriptedListener server;
  server.send("User Access Verification\r\n\r\nPassword: ").expect("pw-login-7\r\n");
  server.send("\r\nr1> ").expect("show x\r\n").send("out\r\nr1> ");
  server.expect("\r\n").send("r1> ");
  server.start();
  Terminal terminal(
      client_in_terminal(dir, server.port(), "CMDCON_HISTFILE=" + history, "", "--profile vty"));
  ASSERT_TRUE(terminal.shows("Password:"));
  terminal.keys({"pw-login-7", "Enter"});
  ASSERT_TRUE(terminal.shows("r1>"));
  terminal.keys({"show x", "Enter"});
  ASSERT_TRUE(terminal.shows("out\nr1>"));
  terminal.keys({"Enter"});
  ASSERT_TRUE(terminal.shows("out\nr1>\nr1>"));
  EXPECT_EQ(terminal.screen().find("pw-login"), std::string::npos) << terminal.screen();
  terminal.keys({"C-d"});
  EXPECT_EQ(terminal.exit_status(), 0) << terminal.screen();
  server.finish();
  std::ifstream file(history);
  const std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept.find("pw-login"), std::string::npos);
  EXPECT_NE(kept.find("show x"), std::string::npos);
}

// The device's help key sends the line typed so far and the key, with no line end; the device's
// help and its prompt drawn again with the line are shown, the line is back in the editor to
// finish, and only what was typed after it goes at Enter. The history has the command whole.
TEST_F(LineEditing, TheHelpKeyAsksTheDeviceAndTheLineIsBackToFinish) {
  TempDir dir;
  const std::string history = dir.file("history");
  ScriptedListener server;
  server.send("r1> ").expect("show ver?");
  server.send("\r\n  version  Displays zebra version\r\nr1> show ver");
  server.expect("sion\r\n").send("FRRouting 8.4.4\r\nr1> ");
  server.expect("show ?").send("\r\n  version  Displays zebra version\r\nr1> show ");
  server.expect("\x15ping\r\n").send("% Unknown command\r\nr1> ");
  server.start();
  Terminal terminal(
      client_in_terminal(dir, server.port(), "CMDCON_HISTFILE=" + history, "", "--profile vty"));
  ASSERT_TRUE(terminal.shows("r1>"));
  terminal.keys({"show ver?"});
  ASSERT_TRUE(terminal.shows("version  Displays zebra version\nr1> show ver")) << terminal.screen();
  terminal.keys({"sion", "Enter"});
  ASSERT_TRUE(terminal.shows("FRRouting 8.4.4\nr1>")) << terminal.screen();
  terminal.keys({"show ?"});
  ASSERT_TRUE(terminal.shows("Displays zebra version\nr1> show")) << terminal.screen();
  terminal.keys({"C-u", "ping", "Enter"});
  ASSERT_TRUE(terminal.shows("% Unknown command\nr1>")) << terminal.screen();
  terminal.keys({"C-d"});
  EXPECT_EQ(terminal.exit_status(), 0) << terminal.screen();
  EXPECT_EQ(terminal.screen(),
            "r1> show ver\n  version  Displays zebra version\nr1> show version\nFRRouting 8.4.4\n"
            "r1> show\n  version  Displays zebra version\nr1> ping\n% Unknown command\nr1>");
  server.finish();
  std::ifstream file(history);
  const std::string kept((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(kept, "show version\nping\n");
}

// The same at FRR's own console, which echoes each key and draws its line again itself: the line
// comes back whole, and the command's answer is the device's.
TEST_F(LineEditing, TheHelpKeyAtFrrsConsole) {
  REQUIRE_SERVER("zebra");
  TempDir dir;
  const std::unique_ptr<RealServer> zebra = start_known_server("zebra", dir);
  ASSERT_TRUE(zebra->ready());
  Terminal terminal(
      client_in_terminal(dir, zebra->port(), "CMDCON_HISTFILE=", "", "--profile vty"));
  ASSERT_TRUE(terminal.shows("Password:")) << terminal.screen();
  terminal.keys({"pw-login-7", "Enter"});
  ASSERT_TRUE(terminal.shows("r1>")) << terminal.screen();
  terminal.keys({"show ver?"});
  ASSERT_TRUE(terminal.shows("version  Displays zebra version\nr1> show ver")) << terminal.screen();
  terminal.keys({"sion", "Enter"});
  ASSERT_TRUE(terminal.shows("\nr1>")) << terminal.screen();
  const std::string screen = terminal.screen();
  EXPECT_NE(screen.find("r1> show ver\n  version  Displays zebra version\nr1> show version\n"
                        "FRRouting"),
            std::string::npos)
      << screen;
  terminal.keys({"C-d"});
  EXPECT_EQ(terminal.exit_status(), 0) << terminal.screen();
}

// With many targets at a terminal, the progress line on standard error makes way for each answer
// on standard output: no answer is written behind it on its line.
TEST_F(LineEditing, TheProgressLineMakesWayForTheAnswers) {
  TempDir dir;
  std::vector<std::unique_ptr<ScriptedListener>> servers;
  std::string hosts;
  for (int i = 0; i < 3; ++i) {
    servers.push_back(std::make_unique<ScriptedListener>());
    servers.back()->expect("eval 6*7").send("0x2a\nOk");
    servers.back()->start();
    hosts += "127.0.0.1 " + std::to_string(servers.back()->port()) + "\n";
  }
  dir.write("hosts", hosts);
  Terminal terminal("cd " + dir.path() + " && " + client_command({}).back() +
                    " --hosts hosts -c 'eval 6*7'");
  ASSERT_TRUE(terminal.shows("0 failed")) << terminal.screen();
  EXPECT_EQ(terminal.exit_status(), 0);
  const std::string screen = terminal.screen();
  for (const std::string& line : lines_of(screen)) {
    EXPECT_TRUE(line.find("in flight") == std::string::npos) << screen;
  }
  for (auto& server : servers) {
    server->finish();
  }
  EXPECT_EQ(std::count(screen.begin(), screen.end(), '\n'), 3) << screen;
}

// The progress line is drawn again while every target is silent, and names the one waited for
// longest, with how long.
TEST_F(LineEditing, TheProgressLineNamesTheTargetWaitedForLongest) {
  TempDir dir;
  ScriptedListener quick, slow;
  quick.expect("eval 6*7").send("0x2a\nOk");
  slow.expect("eval 6*7").hold().send("0x2a\nOk");
  quick.start();
  slow.start();
  dir.write("hosts", "127.0.0.1 " + std::to_string(quick.port()) + "\n127.0.0.1 " +
                         std::to_string(slow.port()) + "\n");
  Terminal terminal("cd " + dir.path() + " && " + client_command({}).back() +
                    " --hosts hosts -c 'eval 6*7'");
  ASSERT_TRUE(slow.wait_until_holding());
  const std::regex waiting("cmdcon: 1 done, 1 in flight, 0 failed; waiting for 127\\.0\\.0\\.1:" +
                           std::to_string(slow.port()) + ", [1-9][0-9]* s$");
  const auto deadline = std::chrono::steady_clock::now() + wait_limit;
  while (!std::regex_search(terminal.screen(), waiting) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_TRUE(std::regex_search(terminal.screen(), waiting)) << terminal.screen();
  slow.release();
  ASSERT_TRUE(terminal.shows("0 failed")) << terminal.screen();
  EXPECT_EQ(terminal.exit_status(), 0);
  quick.finish();
  slow.finish();
}

// Every byte value, and strings of random bytes, in the line before a prompt: the client neither
// crashes nor stops answering.
TEST_F(LineEditing, AnyBytesBeforeThePromptAreSafe) {
  std::vector<std::string> lines;
  for (int byte = 1; byte < 256; ++byte) {
    lines.push_back("x" + std::string(1, static_cast<char>(byte)) + "y");
  }
  std::mt19937 random(20261221);
  for (int n = 0; n < 40; ++n) {
    std::string line;
    for (std::size_t length = 1 + random() % 40; line.size() < length;) {
      const char byte = static_cast<char>(1 + random() % 255);
      if (!(byte == 'k' && !line.empty() && line.back() == 'O')) {
        line += byte;
      }
    }
    lines.push_back(line);
  }
  for (const char* locale : {"C.UTF-8", "C"}) {
    SCOPED_TRACE(locale);
    TempDir dir;
    ScriptedListener server;
    server.expect("c").send("x"s).send("\0y"s).send("Ok");  // a zero byte ends a chunk's text
    for (const std::string& line : lines) {
      server.expect("c").send(line + "Ok");
    }
    server.start();
    Terminal terminal(
        client_in_terminal(dir, server.port(), "CMDCON_HISTFILE= LANG=" + std::string(locale)));
    for (std::size_t i = 0; i <= lines.size(); ++i) {
      terminal.keys({"c", "Enter"});
      if (!terminal.running()) {
        ADD_FAILURE() << "the client ended after "
                      << testing::PrintToString(i == 0 ? "x" : lines[i - 1]);
        break;
      }
    }
    terminal.keys({"quit", "Enter"});
    EXPECT_EQ(terminal.exit_status(), 0);
    server.finish();
  }
}

struct LastLine {
  const char* name;
  std::string bytes;  // the answer's last line, before its "Ok"
  bool edited;        // the editor draws it; else the terminal's own line input reads the line
};

void PrintTo(const LastLine& l, std::ostream* os) {
  *os << l.name;
}

class Screens : public AtATerminal<testing::TestWithParam<LastLine>> {};

// The editing keys, and what the line holds after each of them.
const std::vector<std::pair<std::string, std::string>> edits = {
    {"ab", "ab"},    {"Left", "ab"},    {"X", "aXb"}, {"Home", "aXb"}, {"Y", "YaXb"},
    {"End", "YaXb"}, {"BSpace", "YaX"}, {"C-u", ""},  {"Up", "a"},     {"Down", ""}};

// What the screen shows, in order, as the same answer's last line is followed by the same keys
// at the same terminal, with the editor (`edited`) or without; and what the server received.
struct TerminalRun {
  std::vector<std::string> screens;
  std::string received;
};

TerminalRun type_after(const LastLine& last, bool edited) {
  TerminalRun run;
  TempDir dir;
  ScriptedListener server;
  server.expect("a").send("first line\n" + last.bytes + "Ok").expect("done").send("bye\nOk");
  server.start();
  Terminal terminal(client_in_terminal(
      dir, server.port(), std::string("CMDCON_HISTFILE= ") + (edited ? "" : "TERM=dumb")));
  EXPECT_TRUE(terminal.shows("\nOk>"));
  const std::string before = terminal.screen(true);
  terminal.keys({"a", "Enter"});
  terminal.wait_until_reading();
  run.screens.push_back(terminal.changed_from(before, true));
  const std::string prompt = terminal.screen();
  // Without the editor, typing the keys would show the terminal's echo of them; where the editor
  // leaves the line to the terminal, that is what both runs show.
  if (edited || !last.edited) {
    std::string shown = prompt;
    for (const auto& [key, holds] : edits) {
      terminal.keys({key});
      if (edited && last.edited) {
        EXPECT_TRUE(terminal.shows(holds.empty() ? prompt : prompt + " " + holds))
            << key << "\n"
            << terminal.screen();
      }
      terminal.wait_until_reading();
      // Each key changes a line the terminal echoes; the editor's moves may change nothing.
      shown = last.edited ? terminal.screen() : terminal.changed_from(shown);
      run.screens.push_back(shown);
    }
  }
  terminal.keys({"C-u", "done", "Enter"});
  EXPECT_TRUE(terminal.shows("bye\nOk>"));
  run.screens.push_back(terminal.screen(true));
  terminal.keys({"C-d"});
  EXPECT_EQ(terminal.exit_status(), 0);
  run.screens.push_back(terminal.screen(true));
  run.received = server.finish();
  return run;
}

// The same answer at the same terminal, once with the editor and once without: the screens are
// the same before, while and after the line is edited, and after Ctrl-D ends the run.
TEST_P(Screens, AreTheSameWithAndWithoutTheEditor) {
  const LastLine& last = GetParam();
  const TerminalRun without = type_after(last, false);
  const TerminalRun with = type_after(last, true);
  if (last.edited) {
    // The editor's screens while editing were held to what the keys do.
    EXPECT_EQ(with.screens.front(), without.screens.front());
    EXPECT_EQ(with.screens.back(), without.screens.back());
    EXPECT_EQ(with.screens[with.screens.size() - 2], without.screens[without.screens.size() - 2]);
  } else {
    EXPECT_EQ(with.screens, without.screens);
  }
  EXPECT_EQ(with.received, "adone");
  EXPECT_EQ(without.received, "adone");
}

INSTANTIATE_TEST_SUITE_P(
    LastLines, Screens,
    testing::Values(LastLine{"plain", "plain text", true}, LastLine{"utf8", "café ünï", true},
                    LastLine{"wide", "漢字 かな", true}, LastLine{"tabs", "a\tb\tc", true},
                    LastLine{"overwritten", "progress 50%\rprogress 100%", true},
                    LastLine{"colours", "\x1b[31mred\x1b[0m and \x1b[1mbold\x1b[0m", true},
                    LastLine{"bell", "ding\a", true},
                    LastLine{"invalid_utf8", "bad \xff\xfe \xc3(", false},
                    LastLine{"control_bytes", "ctl \x01\x02\x7f end", false},
                    LastLine{"text_right_of_the_cursor", "abcdefgh\rxy", false},
                    LastLine{"cursor_movement", "moved \x1b[2Dback", false},
                    LastLine{"wider_than_the_terminal", std::string(100, 'w'), false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
