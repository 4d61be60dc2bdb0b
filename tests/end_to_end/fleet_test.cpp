// Many targets at once through the real client: the exact lines of targets that answer, refuse,
// time out, close mid-answer and give error answers, in file order and at once; answers split at
// every byte never mixed; --output-dir; JSON objects that name their targets; the summary and
// status 4; a bad hosts file; a thousand targets. Suites named Posix... need the POSIX client.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/json_reading.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/server_process.h"
#include "tests/support/socket_io.h"
#include "tests/support/temp_dir.h"

namespace {

// What the client's standard output gathers before its loop waits for room.
constexpr std::size_t HeldBound = 1 << 20;

std::string name_of(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

// The five kinds of target, each a scripted listener but the one that refuses; every answer comes
// a byte or two at a time. Run with -t 5: the one that times out waits it out, and the others,
// which must not hit it, have long enough on a busy machine.
struct Mix {
  ScriptedListener answers, times_out, closes, errs;
  const UnusedPort refusing;  // held, so that no other test can listen there meanwhile
  int refused = refusing.port();

  Mix() {
    answers.expect("eval 1").send("0").send("x").send("1\n").send("O").send("k");
    answers.expect("eval 2").send("0x2").send("\nOk");
    times_out.expect("eval 1").take_the_rest();
    closes.expect("eval 1").send("0x").close();
    errs.expect("eval 1").send("Syntax error");  // an error answer is one receive
    for (ScriptedListener* listener : {&answers, &times_out, &closes, &errs}) {
      listener->start();
    }
  }
  // Every target's lines, in the order of the file; with -v (`verbose`) the refused target says
  // why.
  std::vector<std::pair<int, std::vector<std::string>>> expected(bool verbose = false) const {
    const auto lines = [](int port, std::vector<std::string> texts) {
      for (std::string& text : texts) {
        text = name_of(port) + ": " + text + "\n";
      }
      return std::make_pair(port, texts);
    };
    return {lines(answers.port(), {"0x1", "0x2"}),
            verbose ? lines(refused, {"! Exception was caught:Could not bind to port.",
                                      "! cmdcon: cannot connect to 127.0.0.1 port " +
                                          std::to_string(refused) + ": Connection refused"})
                    : lines(refused, {"! Exception was caught:Could not bind to port."}),
            lines(times_out.port(), {"! Exception - No answer within 5 s."}),
            lines(closes.port(), {"0x", "! Exception - Could not read from socket."}),
            lines(errs.port(), {"Syntax error"})};
  }
  void finish() {
    for (ScriptedListener* listener : {&answers, &times_out, &closes, &errs}) {
      listener->finish();
    }
  }
};

// `target` on `count` lines of a hosts file, each a target of its own with --allow-duplicates.
std::string repeated(const std::string& target, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    lines += target + "\n";
  }
  return lines;
}

std::string hosts_text(const std::vector<int>& ports) {
  std::string text = "# the bench\n\n";
  for (const int port : ports) {
    text += name_of(port) + "\n";
  }
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line + "\n");
  }
  return lines;
}

// The client's command, run by a shell that first does `setup` (a ulimit, say).
std::vector<std::string> after_shell(const std::string& setup,
                                     const std::vector<std::string>& args) {
  std::vector<std::string> argv{"sh", "-c", setup + " && exec \"$0\" \"$@\""};
  for (const std::string& word : client_command(args)) {
    argv.push_back(word);
  }
  return argv;
}

// A standard output that the test reads only when it chooses: a named pipe in `dir`, whose
// reader waits until the client's next write would have to wait.
class PausedReader {
 public:
  explicit PausedReader(const TempDir& dir) : path_(dir.file("out")) {
    if (::mkfifo(path_.c_str(), 0600) == 0) {
      fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
  }
  ~PausedReader() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  PausedReader(const PausedReader&) = delete;
  PausedReader& operator=(const PausedReader&) = delete;

  // The client's standard output goes into the pipe.
  ProcessOptions options() const {
    ProcessOptions options;
    options.stdout_file = path_;
    return options;
  }

  // True once the pipe is full, within a bounded wait. A writer that does not block may stop
  // short of the last bytes of room (a write of up to a page is all or nothing), so full is
  // within a page of the capacity and no longer growing.
  bool wait_until_full() const {
    const int capacity = ::fcntl(fd_, F_GETPIPE_SZ);
    constexpr int page = 4096;
    int waiting = 0;
    int before = -1;
    for (int tries = 0; fd_ >= 0 && tries < 3000; ++tries) {
      ::usleep(10'000);
      ::ioctl(fd_, FIONREAD, &waiting);
      if (waiting >= capacity - page && waiting == before) {
        return true;
      }
      before = waiting;
    }
    return false;
  }

  // Everything, to the client's end, or until nothing has come for the tests' wait limit.
  std::string read_to_the_end() {
    std::string out;
    char bytes[65536];
    for (ssize_t got; wait_readable(fd_) && (got = ::read(fd_, bytes, sizeof bytes)) != 0;) {
      if (got > 0) {
        out.append(bytes, static_cast<std::size_t>(got));
      } else if (errno != EAGAIN && errno != EINTR) {
        break;
      }
    }
    return out;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

// Each target's lines, in the order they came.
std::map<std::string, std::vector<std::string>> lines_by_target(const std::string& text) {
  std::map<std::string, std::vector<std::string>> by_target;
  for (const std::string& line : lines_of(text)) {
    by_target[line.substr(0, line.find(": "))].push_back(line);
  }
  return by_target;
}

TEST(Fleet, OneAtATimeTheOutputIsEachTargetsLinesInFileOrder) {
  Mix mix;
  TempDir dir;
  std::vector<int> ports;
  std::string expected;
  for (const auto& [port, lines] : mix.expected()) {
    ports.push_back(port);
    for (const std::string& line : lines) {
      expected += line;
    }
  }
  dir.write("hosts", hosts_text(ports));
  const ProcessResult r = run_cmdcon({"--hosts", dir.file("hosts"), "--parallel", "1", "-t", "5",
                                      "-e", "-c", "eval 1", "-c", "eval 2"});
  mix.finish();
  expect_run(r, expected, 4);
  EXPECT_EQ(r.err, "cmdcon: 5 targets: 1 ok, 1 error answers, 1 timed out, 2 failed\n");
}

TEST(Fleet, AtOnceEveryTargetsLinesStayWholeAndInTheirOrder) {
  Mix mix;
  TempDir dir;
  std::vector<std::pair<int, std::vector<std::string>>> expected = mix.expected(true);
  std::reverse(expected.begin(), expected.end());  // out of the order they are answered in
  std::vector<int> ports;
  for (const auto& target : expected) {
    ports.push_back(target.first);
  }
  dir.write("hosts", hosts_text(ports));
  const ProcessResult r = run_cmdcon(
      {"--hosts", dir.file("hosts"), "-v", "-t", "5", "-e", "-c", "eval 1", "-c", "eval 2"});
  mix.finish();
  EXPECT_EQ(r.status, 4);
  std::map<std::string, std::vector<std::string>> by_target = lines_by_target(r.out);
  EXPECT_EQ(by_target.size(), expected.size()) << r.out;
  for (const auto& [port, lines] : expected) {
    EXPECT_EQ(by_target[name_of(port)], lines);
  }
  // With -v the failures are counted by message, the most common first.
  EXPECT_EQ(r.err,
            "cmdcon: 5 targets: 1 ok, 1 error answers, 1 timed out, 2 failed\n"
            "cmdcon: 1 with Exception - Could not read from socket.\n"
            "cmdcon: 1 with Exception - No answer within 5 s.\n"
            "cmdcon: 1 with Exception was caught:Could not bind to port.\n");
}

// Targets that gave error answers are counted so with or without -e; only with -e do they fail
// the run, as a single run's status would; targets that only timed out fail it too.
TEST(Fleet, TheSummaryCountsErrorAnswersAndTheStatusIsThatOfTheSingleRuns) {
  const struct {
    bool exit_on_error;
    bool with_a_time_out;
    const char* summary;
    int status;
  } cases[] = {
      {false, false, "cmdcon: 2 targets: 0 ok, 2 error answers, 0 timed out, 0 failed\n", 0},
      {true, false, "cmdcon: 2 targets: 0 ok, 2 error answers, 0 timed out, 0 failed\n", 4},
      {false, true, "cmdcon: 3 targets: 0 ok, 2 error answers, 1 timed out, 0 failed\n", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    ScriptedListener first, second, silent;
    std::vector<int> ports;
    for (ScriptedListener* errs : {&first, &second}) {
      errs->expect("eval 1").send("Syntax error");
      if (!c.exit_on_error) {
        errs->expect("eval 2").send("0x2\nOk");
      }
      errs->start();
      ports.push_back(errs->port());
    }
    if (c.with_a_time_out) {
      silent.expect("eval 1").take_the_rest().start();
      ports.push_back(silent.port());
    }
    TempDir dir;
    dir.write("hosts", hosts_text(ports));
    std::vector<std::string> args = {
        "--hosts", dir.file("hosts"), "-t", c.with_a_time_out ? "5" : "30",
        "-c",      "eval 1",          "-c", "eval 2"};
    if (c.exit_on_error) {
      args.push_back("-e");
    }
    const ProcessResult r = run_cmdcon(args);
    for (ScriptedListener* listener : {&first, &second}) {
      listener->finish();
    }
    if (c.with_a_time_out) {
      silent.finish();
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.summary);
  }
}

// With -v each target that cannot be connected says why after its failure line, under its own
// name, as a single run says it on standard error: the platform's reason, a host text the
// socket cannot read, and the lookup that --resolve makes. The summary still counts the failure.
TEST(Fleet, VerboseSaysWhyEachConnectionFailedUnderItsTarget) {
  const UnusedPort unused;
  const std::string refused = std::to_string(unused.port());
  ScriptedListener answers;
  answers.expect("eval 1").send("0x1\nOk").start();
  TempDir dir;
  dir.write("hosts",
            "127.0.0.1:" + refused + "\n127.1:" + refused + "\n" + name_of(answers.port()) + "\n");
  const std::string failed = ": ! Exception was caught:Could not bind to port.\n";
  const ProcessResult r = run_cmdcon(
      {"--hosts", dir.file("hosts"), "-v", "--parallel", "1", "-t", "30", "-c", "eval 1"});
  answers.finish();
  expect_run(r,
             "127.0.0.1:" + refused + failed + "127.0.0.1:" + refused +
                 ": ! cmdcon: cannot connect to 127.0.0.1 port " + refused +
                 ": Connection refused\n127.1:" + refused + failed + "127.1:" + refused +
                 ": ! cmdcon: cannot connect to 127.1 port " + refused +
                 ": not a dotted IPv4 address (names and IPv6 need --resolve)\n" +
                 name_of(answers.port()) + ": 0x1\n",
             4);
  EXPECT_EQ(r.err,
            "cmdcon: 3 targets: 1 ok, 0 error answers, 0 timed out, 2 failed\n"
            "cmdcon: 2 with Exception was caught:Could not bind to port.\n");
  dir.write("hosts", "127.1:" + refused + "\n");
  const ProcessResult looked_up =
      run_cmdcon({"--hosts", dir.file("hosts"), "-v", "--resolve", "-c", "eval 1"});
  expect_run(looked_up,
             "127.1:" + refused + failed + "127.1:" + refused +
                 ": ! cmdcon: cannot look up 127.1: not a dotted IPv4 address\n",
             4);
  // A name is looked up off the loop, and its target goes on from there.
  ScriptedListener named;
  named.expect("eval 1").send("0x1\nOk").start();
  const std::string localhost = "localhost:" + std::to_string(named.port());
  dir.write("hosts", localhost + "\n");
  const ProcessResult by_name =
      run_cmdcon({"--hosts", dir.file("hosts"), "-4", "--resolve", "-c", "eval 1"});
  named.finish();
  expect_run(by_name, localhost + ": 0x1\n", 0);
}

TEST(Fleet, OutputDirHoldsEachTargetsAnswersAsQuietOutputWould) {
  ServerProcess server;
  ScriptedListener split;
  split.expect("eval 1").send("0").send("x1").send("\nO").send("k");
  split.expect("md 0 1").send("0x0000: 0x00\n").send("Ok");
  split.start();
  TempDir dir;
  dir.write("hosts", "127.0.0.1 " + std::to_string(server.port()) + "\n" + name_of(split.port()));
  const ProcessResult r = run_cmdcon({"--hosts", dir.file("hosts"), "--output-dir",
                                      dir.file("out/answers"), "-c", "eval 1", "-c", "md 0 1"});
  split.finish();
  expect_run(r, "", 0);
  EXPECT_EQ(r.err, "cmdcon: 2 targets: 2 ok, 0 error answers, 0 timed out, 0 failed\n");
  for (const int port : {server.port(), split.port()}) {
    EXPECT_EQ(dir.read("out/answers/127.0.0.1_" + std::to_string(port)), "0x1\n0x0000: 0x00\n");
  }
}

// A host text is never a path: the file beside the folder that "../victim" spells is left as it
// was. The target itself fails as any text the socket cannot read does, and, never connected, has
// no file at all. (hosts_file_test has the file names such texts get.)
TEST(Fleet, OutputDirFilesStayInsideTheirFolderWhateverTheHostText) {
  const UnusedPort unused;
  const std::string port = std::to_string(unused.port());
  TempDir dir;
  dir.write("victim_" + port, "keep\n");
  dir.write("hosts", "../victim:" + port + "\n");
  const ProcessResult r =
      run_cmdcon({"--hosts", dir.file("hosts"), "--output-dir", dir.file("out"), "-c", "eval 1"});
  expect_run(r, "../victim:" + port + ": ! Exception was caught:Could not bind to port.\n", 4);
  EXPECT_EQ(dir.read_bytes("victim_" + port), "keep\n");  // as the test wrote it
  EXPECT_FALSE(dir.has("out/%2E.%2Fvictim_" + port));
}

// The same target written three ways is refused, naming both lines, before anything is
// connected; with --allow-duplicates each copy runs, into a file of its own.
TEST(Fleet, ATargetGivenTwiceIsRefusedUnlessAllowed) {
  ServerProcess server;
  const std::string port = std::to_string(server.port());
  TempDir dir;
  dir.write("hosts", "127.0.0.1:" + port + "\n127.0.0.1 " + port + "\n127.0.0.1:0" + port + "\n");
  const ProcessResult refused =
      run_cmdcon({"--hosts", dir.file("hosts"), "--output-dir", dir.file("out"), "-c", "eval 1"});
  expect_run(refused, "", 1);
  EXPECT_EQ(refused.err, "cmdcon: " + dir.file("hosts") +
                             ": line 2: the same target as line 1 (--allow-duplicates runs both): "
                             "'127.0.0.1 " +
                             port + "'\n");
  EXPECT_FALSE(dir.has("out/127.0.0.1_" + port));
  const ProcessResult allowed = run_cmdcon({"--hosts", dir.file("hosts"), "--allow-duplicates",
                                            "--output-dir", dir.file("out"), "-c", "eval 1"});
  expect_run(allowed, "", 0);
  EXPECT_EQ(allowed.err, "cmdcon: 3 targets: 3 ok, 0 error answers, 0 timed out, 0 failed\n");
  for (const std::string suffix : {"", "_2", "_3"}) {
    EXPECT_EQ(dir.read("out/127.0.0.1_" + port + suffix), "0x1\n") << suffix;
  }
}

// A target's file that is a symbolic link is not followed: the target fails with the reason,
// and what the link points at is left as it was.
TEST(PosixFleet, AFileThatIsASymbolicLinkIsNotFollowed) {
  ServerProcess server;
  const std::string name = "127.0.0.1_" + std::to_string(server.port());
  TempDir dir;
  dir.write("outside", "keep\n");
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  ASSERT_EQ(::symlink(dir.file("outside").c_str(), dir.file("out/" + name).c_str()), 0);
  dir.write("hosts", name_of(server.port()) + "\n");
  const ProcessResult r =
      run_cmdcon({"--hosts", dir.file("hosts"), "--output-dir", dir.file("out"), "-c", "eval 1"});
  expect_run(r,
             name_of(server.port()) + ": ! cmdcon: cannot open " + dir.file("out/" + name) +
                 ": it is a symbolic link, which is not followed\n",
             4);
  EXPECT_EQ(dir.read_bytes("outside"), "keep\n");
}

// A target's file left by an earlier run is made anew: not written through another name of it
// (a hard link), not left with its old mode or the tail of its longer text.
TEST(PosixFleet, AnEarlierFileIsMadeAnewNotWrittenThrough) {
  ServerProcess server;
  const std::string name = "127.0.0.1_" + std::to_string(server.port());
  TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0700), 0);
  dir.write("victim", "an earlier and much longer text\n");
  ASSERT_EQ(::chmod(dir.file("victim").c_str(), 0666), 0);
  ASSERT_EQ(::link(dir.file("victim").c_str(), dir.file("out/" + name).c_str()), 0);
  dir.write("hosts", name_of(server.port()) + "\n");
  const mode_t mask = ::umask(022);
  const ProcessResult r =
      run_cmdcon({"--hosts", dir.file("hosts"), "--output-dir", dir.file("out"), "-c", "eval 1"});
  ::umask(mask);
  expect_run(r, "", 0);
  EXPECT_EQ(dir.read_bytes("out/" + name), "0x1\n");
  EXPECT_EQ(dir.read_bytes("victim"), "an earlier and much longer text\n");
  struct stat made {};
  ASSERT_EQ(::stat(dir.file("out/" + name).c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777, 0644u);
  EXPECT_EQ(made.st_nlink, 1u);
}

// A target's file that fails as it is written is a failure line of the target, with the reason,
// and counts as failed: here the process may write no more than 512 bytes to a file.
TEST(PosixFleet, AFileThatCannotBeWrittenFailsItsTargetWithTheReason) {
  ServerProcess server;
  TempDir dir;
  dir.write("hosts", name_of(server.port()) + "\n");
  const ProcessResult r = run_process(after_shell(
      "trap '' XFSZ; ulimit -f 1",
      {"--hosts", dir.file("hosts"), "--output-dir", dir.file("out"), "-c", "md 0 4096"}));
  const std::string file = dir.file("out/127.0.0.1_" + std::to_string(server.port()));
  expect_run(r, name_of(server.port()) + ": ! cmdcon: cannot write " + file + ": File too large\n",
             4);
  EXPECT_EQ(r.err, "cmdcon: 1 target: 0 ok, 0 error answers, 0 timed out, 1 failed\n");
}

// However low the limit of open files, no more targets are connected at once than it lets have
// a socket each; -v says how many, and every target runs.
TEST(PosixFleet, TheLimitOfOpenFilesCutsTheTargetsAtOnce) {
  ServerProcess server({"--max-clients", "100"});
  TempDir dir;
  const std::string hosts = repeated(name_of(server.port()), 40);
  dir.write("hosts", hosts);
  const ProcessResult r =
      run_process(after_shell("ulimit -n 24", {"--hosts", dir.file("hosts"), "--allow-duplicates",
                                               "-v", "--parallel", "100", "-c", "eval 1"}));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(lines_of(r.out).size(), 40u);
  EXPECT_TRUE(std::regex_match(
      r.err, std::regex("cmdcon: [0-9]+ targets at once, not 100: the limit of open files is 24\n"
                        "cmdcon: 40 targets: 40 ok, 0 error answers, 0 timed out, 0 failed\n")))
      << r.err;
}

// A target whose answer keeps coming has a turn's worth of it at a time: a quick target beside it
// is answered early, not once the long answer has ended.
TEST(Fleet, AStreamingTargetCannotHoldUpTheOthers) {
  std::string answer;
  while (answer.size() < 10'000'000) {
    answer += std::string(99, 'x') + "\n";
  }
  // The stream begins once the quick answer is in the client's socket, so that only the loop's
  // turns, not the machine's load, decide where the quick line comes.
  ScriptedListener streaming, quick;
  streaming.expect("eval 1").hold().send(answer + "Ok");
  quick.expect("eval 1").send("0x1\nOk").hold_once_delivered();
  streaming.start();
  quick.start();
  TempDir dir;
  dir.write("hosts", hosts_text({streaming.port(), quick.port()}));
  RunningProcess client(client_command({"--hosts", dir.file("hosts"), "-c", "eval 1"}), {});
  EXPECT_TRUE(quick.wait_until_holding());
  EXPECT_TRUE(streaming.wait_until_holding());
  streaming.release();
  quick.release();
  const ProcessResult r = client.finish();
  streaming.finish();
  quick.finish();
  EXPECT_EQ(r.status, 0);
  const std::vector<std::string> lines = lines_of(from_text_mode(r.out));
  ASSERT_EQ(lines.size(), answer.size() / 100 + 1);
  const auto at = std::find(lines.begin(), lines.end(), name_of(quick.port()) + ": 0x1\n");
  ASSERT_NE(at, lines.end());
  EXPECT_LT(at - lines.begin(), static_cast<std::ptrdiff_t>(lines.size() / 10))
      << "the quick target's line came after " << at - lines.begin() << " of " << lines.size();
}

TEST(Fleet, JsonObjectsNameTheirTargetsAndAreNeverInterleaved) {
  Mix mix;
  TempDir dir;
  std::vector<int> ports;
  for (const auto& target : mix.expected()) {
    ports.push_back(target.first);
  }
  dir.write("hosts", hosts_text(ports));
  const ProcessResult r = run_cmdcon_bytes(
      {"--hosts", dir.file("hosts"), "--json", "-t", "5", "-e", "-c", "eval 1", "-c", "eval 2"});
  mix.finish();
  EXPECT_EQ(r.status, 4);
  std::map<std::string, std::vector<std::string>> ends;  // each target's objects, by their end
  for (const std::string& line : lines_of(r.out)) {
    const auto fields = json_object_fields(line.substr(0, line.size() - 1));
    ASSERT_TRUE(fields.has_value()) << line;
    const std::string& quoted_target = fields->at("target");
    const std::string target =
        json_string_bytes(quoted_target.substr(1, quoted_target.size() - 2)).value_or("?");
    ends[target].push_back(fields->at("end"));
  }
  const auto quoted = [](std::vector<std::string> texts) {
    for (std::string& text : texts) {
      text = "\"" + text + "\"";
    }
    return texts;
  };
  EXPECT_EQ(ends[name_of(mix.answers.port())], quoted({"ok", "ok"}));
  EXPECT_EQ(ends[name_of(mix.refused)], quoted({"closed"}));
  EXPECT_EQ(ends[name_of(mix.times_out.port())], quoted({"timeout"}));
  EXPECT_EQ(ends[name_of(mix.closes.port())], quoted({"closed"}));
  EXPECT_EQ(ends[name_of(mix.errs.port())], quoted({"error"}));
}

// With --json and --output-dir each target's objects go into its own file as JSON Lines; a target
// that cannot be connected has no file, and its failure's object goes to standard output; the
// folder's index says which files are this run's.
TEST(Fleet, JsonObjectsStreamIntoEachTargetsFile) {
  ServerProcess server;
  const UnusedPort unused;
  TempDir dir;
  dir.write("hosts", name_of(server.port()) + "\n" + name_of(unused.port()) + "\n");
  // JSON Lines are bytes on every system.
  const ProcessResult r = run_cmdcon_bytes({"--hosts", dir.file("hosts"), "--json", "--output-dir",
                                            dir.file("out"), "-c", "eval 1", "-c", "eval 2"});
  EXPECT_EQ(r.status, 4);
  EXPECT_EQ(r.out, "{\"target\":\"" + name_of(unused.port()) +
                       "\",\"line\":2,\"end\":\"closed\",\"failure\":\"Exception was caught:Could "
                       "not bind to port.\"}\n");
  const auto fields_of = [&](int port) {
    std::vector<std::map<std::string, std::string>> objects;
    for (const std::string& line :
         lines_of(dir.read_bytes("out/127.0.0.1_" + std::to_string(port)))) {
      auto fields = json_object_fields(line.substr(0, line.size() - 1));
      EXPECT_TRUE(fields.has_value()) << line;
      objects.push_back(fields.value_or(std::map<std::string, std::string>{}));
    }
    return objects;
  };
  const auto answered = fields_of(server.port());
  ASSERT_EQ(answered.size(), 2u);
  EXPECT_EQ(answered[0].at("answer"), "\"0x1\\nOk\"");
  EXPECT_EQ(answered[1].at("answer"), "\"0x2\\nOk\"");
  EXPECT_EQ(answered[1].at("target"), "\"" + name_of(server.port()) + "\"");
  EXPECT_FALSE(dir.has("out/127.0.0.1_" + std::to_string(unused.port())));
  // The run's index: its targets in the hosts file's order, how each ended, and its file.
  EXPECT_EQ(dir.read_bytes("out/index.jsonl"),
            "{\"target\":\"" + name_of(server.port()) +
                "\",\"line\":1,\"status\":0,\"file\":\"127.0.0.1_" + std::to_string(server.port()) +
                "\"}\n{\"target\":\"" + name_of(unused.port()) +
                "\",\"line\":2,\"status\":1,\"failure\":\"Exception was caught:Could not bind to "
                "port.\"}\n");
}

// N shards of one hosts file run every target once between them: together their files are the
// whole run's, and none runs a target of another.
TEST(Fleet, ShardsTogetherRunTheWholeFile) {
  ServerProcess server;
  TempDir dir;
  const std::string hosts = repeated(name_of(server.port()), 7);
  dir.write("hosts", hosts);
  const std::vector<std::string> common{"--hosts", dir.file("hosts"), "--allow-duplicates", "-c",
                                        "eval 1"};
  const auto run_into = [&](const std::string& folder, std::vector<std::string> more) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--output-dir", dir.file(folder)});
    args.insert(args.end(), more.begin(), more.end());
    return run_cmdcon(args);
  };
  expect_run(run_into("whole", {}), "", 0);
  const char* const counts[] = {"3", "2", "2"};
  for (int part = 1; part <= 3; ++part) {
    const ProcessResult shard = run_into("parts", {"--shard", std::to_string(part) + "/3"});
    expect_run(shard, "", 0);
    EXPECT_EQ(shard.err, std::string("cmdcon: ") + counts[part - 1] + " targets: " +
                             counts[part - 1] + " ok, 0 error answers, 0 timed out, 0 failed\n");
  }
  const std::string name = "127.0.0.1_" + std::to_string(server.port());
  for (const std::string suffix : {"", "_2", "_3", "_4", "_5", "_6", "_7"}) {
    EXPECT_EQ(dir.read("parts/" + name + suffix), dir.read("whole/" + name + suffix)) << suffix;
  }
}

// A receive that the system refuses says so in the target's own lines, as a single run says it
// on the console: the status line, then the lost connection. (Under Wine a reset reads as a
// close.)
TEST(PosixFleet, AReceiveErrorIsSaidUnderItsTarget) {
  ScriptedListener resets;
  resets.expect("eval 1").send("0x").reset();
  resets.start();
  TempDir dir;
  dir.write("hosts", name_of(resets.port()) + "\n");
  const ProcessResult r = run_cmdcon({"--hosts", dir.file("hosts"), "-c", "eval 1"});
  resets.finish();
  const std::string name = name_of(resets.port());
  expect_run_matching(
      r, name + ": 0x\n" + name + ": ! status == -1  errno == ",
      "[0-9]+ in Socket::recv\n" + name + ": ! Exception - Could not read from socket\\.\n", 4);
}

// A command goes out as the connection takes it: a server that reads nothing holds up its own
// target alone, which times out, while the target beside it is answered at once.
TEST(Fleet, AServerThatReadsNothingHoldsUpItsOwnTargetAlone) {
  const std::string command(1'000'000, 'c');
  const DeafListener deaf;
  ScriptedListener quick;
  quick.expect(command).send("0x1\nOk");
  quick.start();
  TempDir dir;
  const std::string deaf_name = name_of(deaf.port());
  dir.write("hosts", deaf_name + "\n" + name_of(quick.port()) + "\n");
  const ProcessResult r = run_cmdcon({"--hosts", dir.file("hosts"), "-t", "3"}, command + "\n");
  quick.finish();
  expect_run(
      r, name_of(quick.port()) + ": 0x1\n" + deaf_name + ": ! Exception - No answer within 3 s.\n",
      4);
}

TEST(Fleet, CommandsComeFromStandardInputToItsEnd) {
  ServerProcess server;
  TempDir dir;
  dir.write("hosts", name_of(server.port()) + "\n" + name_of(server.port()) + "\n");
  const ProcessResult r = run_cmdcon(
      {"--hosts", dir.file("hosts"), "--allow-duplicates", "--parallel", "1"}, "eval 1\neval 2\n");
  const std::string target = name_of(server.port());
  expect_run(r, target + ": 0x1\n" + target + ": 0x2\n" + target + ": 0x1\n" + target + ": 0x2\n",
             0);
}

TEST(Fleet, ABadHostsFileOrCommandIsRefusedBeforeAnythingIsConnected) {
  ScriptedListener nobody;
  nobody.expect_no_connection().start();
  TempDir dir;
  dir.write("bad", name_of(nobody.port()) + "\n# fine\nrack\n");
  dir.write("good", name_of(nobody.port()) + "\n");
  const struct {
    std::vector<std::string> args;
    std::string refusal;
  } cases[] = {
      {{"--hosts", dir.file("bad"), "-c", "eval 1"},
       "cmdcon: " + dir.file("bad") + ": line 3: not HOST PORT or HOST:PORT: 'rack'\n"},
      {{"--hosts", dir.file("good"), "-c", "md 0 1 > dump"},
       "cmdcon: a redirect cannot be used with --hosts (--no-redirect sends it): 'md 0 1 > "
       "dump'\n"},
      {{"--hosts", dir.file("none"), "-c", "eval 1"},
       "cmdcon: cannot read the hosts file " + dir.file("none") + ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult r = run_cmdcon(c.args);
    expect_run(r, "", 1);
    EXPECT_EQ(r.err, c.refusal);
  }
  const ProcessResult both = run_cmdcon({"--hosts", dir.file("good"), "-c", "eval 1", "4000"});
  expect_run(both, "", 1);
  EXPECT_EQ(both.err,
            "cmdcon: option '--hosts' takes the place of HOST and PORT\nTry 'cmdcon --help'.\n");
}

TEST(Fleet, AFewDozenTargetsAtOnce) {
  ServerProcess server({"--max-clients", "100"});
  TempDir dir;
  const std::string hosts = repeated(name_of(server.port()), 40);
  dir.write("hosts", hosts);
  const ProcessResult r =
      run_cmdcon({"--hosts", dir.file("hosts"), "--allow-duplicates", "-c", "eval 6*7"});
  std::string expected;
  for (int i = 0; i < 40; ++i) {
    expected += name_of(server.port()) + ": 0x2a\n";
  }
  expect_run(r, expected, 0);
  EXPECT_EQ(r.err, "cmdcon: 40 targets: 40 ok, 0 error answers, 0 timed out, 0 failed\n");
}

// A stop signal ends every target at once: what arrived of each answer is written out, a target
// still trying to connect (--retry) says that it stopped, and the summary counts them all.
TEST(PosixFleet, AStopSignalWritesOutEveryTargetThenTheSummary) {
  ScriptedListener first, second;
  for (ScriptedListener* listener : {&first, &second}) {
    listener->expect("eval 1").send("0x0000: 0x01\n0x").hold();
    listener->start();
  }
  const UnusedPort unused;
  TempDir dir;
  dir.write("hosts", hosts_text({first.port(), second.port(), unused.port()}));
  RunningProcess client(
      client_command({"--hosts", dir.file("hosts"), "--retry", "60", "-c", "eval 1"}), {});
  ASSERT_TRUE(first.wait_until_holding());
  ASSERT_TRUE(second.wait_until_holding());
  client.signal(SIGTERM);
  const ProcessResult r = client.finish();
  first.finish();
  second.finish();
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(r.killed);  // by the signal itself, after the summary: not an exit of 143
  std::map<std::string, std::vector<std::string>> by_target = lines_by_target(r.out);
  for (const int port : {first.port(), second.port()}) {
    const std::string name = name_of(port);
    EXPECT_EQ(by_target[name],
              (std::vector<std::string>{name + ": 0x0000: 0x01\n", name + ": 0x\n"}));
  }
  EXPECT_EQ(by_target[name_of(unused.port())],
            std::vector<std::string>{name_of(unused.port()) + ": ! stopped\n"});
  EXPECT_EQ(r.err,
            "cmdcon: 3 targets: 0 ok, 0 error answers, 0 timed out, 0 failed, 3 stopped, 0 not "
            "run\n");
}

// A stop signal that comes while the run is held up by a standard output that nobody reads is
// acted on before anything more is read or sent: the rest of the answer, in the client's socket,
// would otherwise end it and send the next command. The answer is more than the output gathers
// before the loop waits for room.
TEST(PosixFleet, NothingIsSentAfterAStopSignal) {
  std::string answer;
  while (answer.size() < 2 * HeldBound) {
    answer += std::string(99, 'x') + "\n";
  }
  ScriptedListener target;
  target.expect("eval 1").send(answer + "Ok");
  target.start();
  TempDir dir;
  dir.write("hosts", name_of(target.port()) + "\n");
  PausedReader reader(dir);
  RunningProcess client(
      client_command({"--hosts", dir.file("hosts"), "-c", "eval 1", "-c", "eval 2"}),
      reader.options());
  ASSERT_TRUE(reader.wait_until_full());  // the client's next write of its output waits
  client.signal(SIGTERM);
  const std::string out = reader.read_to_the_end();
  const ProcessResult r = client.finish();
  target.finish();  // "eval 2" would be a byte too many
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_TRUE(r.killed);
  EXPECT_EQ(out.substr(0, name_of(target.port()).size() + 2), name_of(target.port()) + ": ");
  EXPECT_EQ(r.err,
            "cmdcon: 1 target: 0 ok, 0 error answers, 0 timed out, 0 failed, 1 stopped, 0 not "
            "run\n");
}

// A standard output whose reader pauses for longer than -t holds the run up, but a target whose
// answer came meanwhile has not timed out: the wait was the client's own. The late target
// answers only once the client is held up writing the others' answers.
TEST(PosixFleet, AReaderThatPausesCausesNoTimeOuts) {
  ServerProcess server({"--max-clients", "300"});
  ScriptedListener late;
  late.expect("md 0 256").hold().send("0x1\nOk");
  late.start();
  TempDir dir;
  const std::string hosts = repeated(name_of(server.port()), 200);
  dir.write("hosts", hosts + name_of(late.port()) + "\n");
  PausedReader reader(dir);
  // Long enough that 200 targets answer in time on a loaded machine, where one that timed out
  // would write too little to fill the pipe.
  RunningProcess client(client_command({"--hosts", dir.file("hosts"), "--allow-duplicates",
                                        "--parallel", "300", "-t", "3", "-c", "md 0 256"}),
                        reader.options());
  ASSERT_TRUE(late.wait_until_holding());
  ASSERT_TRUE(reader.wait_until_full());
  late.release();
  ::usleep(3'500'000);  // past -t 3, with the client held up
  const std::string out = reader.read_to_the_end();
  const ProcessResult r = client.finish();
  late.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(out.find(name_of(late.port()) + ": 0x1\n"), std::string::npos);
  EXPECT_EQ(r.err, "cmdcon: 201 targets: 201 ok, 0 error answers, 0 timed out, 0 failed\n");
}

TEST(PosixFleet, AThousandTargetsRunInSeconds) {
  ServerProcess server({"--max-clients", "600"});
  TempDir dir;
  std::string hosts;
  for (int i = 0; i < 1000; ++i) {
    hosts += (i % 2 == 0 ? "127.0.0.1:" : "127.0.0.1 ") + std::to_string(server.port()) + "\n";
  }
  dir.write("hosts", hosts);
  const ProcessResult r =
      run_cmdcon({"--hosts", dir.file("hosts"), "--allow-duplicates", "--parallel", "500", "-c",
                  "eval 1", "-c", "eval 2", "-c", "eval 3"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "cmdcon: 1000 targets: 1000 ok, 0 error answers, 0 timed out, 0 failed\n");
  const std::vector<std::string> lines = lines_of(r.out);
  EXPECT_EQ(lines.size(), 3000u);
  const std::string prefix = name_of(server.port()) + ": 0x";
  for (const std::string& line : lines) {
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
  }
}

}  // namespace
