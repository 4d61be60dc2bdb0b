// Device consoles through the real client, against scripted devices: a login answered from a
// password file (warned about when others may read it) or the environment, a refused password,
// a pager paged on and left out, a confirmation, an echo left out, and many targets each
// logging in. Every option here works in cmdcon.exe too.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/profile_runs.h"
#include "tests/support/replying_server.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/socket_io.h"
#include "tests/support/split_runs.h"
#include "tests/support/temp_dir.h"

namespace {

using Replies = std::map<std::string, std::string>;

const std::string device_prompt = "^r1[>#] $";

std::string port_of(const ScriptedListener& device) {
  return std::to_string(device.port());
}

// A router that asks for a user name and a password, pages a long answer, and asks to confirm.
void script_router(ScriptedListener& device, const std::string& secret) {
  device.send("Username: ").expect("admin\n").send("Password: ").expect(secret + "\n");
  device.send("\r\nr1> ").expect("show log\n").send("line 1\r\n --More-- ");
  device.expect(" ").send("\b\b\b\b\b\b\b\b\b\b          \b\b\b\b\b\b\b\b\b\b  line 2\r\nr1> ");
  device.expect("reload\n").send("Proceed? [confirm]").expect("\n").send("\r\nbye\r\nr1> ");
}

TEST(DeviceConsoles, ALoginAPagerAndAConfirmationFromOneCommandLine) {
  TempDir dir;
  dir.write("pw", "s3cret\n");
  chmod(dir.file("pw").c_str(), 0600);
  ScriptedListener device;
  script_router(device, "s3cret");
  device.start();
  const ProcessResult r = run_cmdcon({"--prompt",
                                      device_prompt,
                                      "--greeting",
                                      "--eol",
                                      "lf",
                                      "--answer",
                                      "Username: $=admin",
                                      "--password-file",
                                      "pw",
                                      "--answer",
                                      "^ ?--More-- ?$= \\c",
                                      "--answer",
                                      "\\[confirm\\]$=",
                                      "--log",
                                      "log",
                                      "-c",
                                      "show log",
                                      "-c",
                                      "reload",
                                      "127.0.0.1",
                                      port_of(device)},
                                     "", dir.path());
  device.finish();
  // The pager's prompt and the erase after it are left out; the blanks before "line 2" are
  // its own.
  expect_run(r, "line 1\r\n  line 2\r\nProceed? [confirm]\r\nbye\r\n", 0);
  EXPECT_EQ(r.err, "");
  const std::string log = dir.read_bytes("log");
  EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
  EXPECT_NE(log.find("> show log"), std::string::npos) << log;
}

// In a script a line that holds a key passed to the device goes whole, with its line end; the
// device answers the key inside the line's answer, drawing its prompt again with the line, and
// the line's answer goes on to the prompt after it.
TEST(DeviceConsoles, AKeyToPassGoesWithItsLineInAScript) {
  ScriptedListener device;
  device.send("r1> ").expect("show ?\n");
  device.send("\r\n  version  Shows it\r\nr1> show \r\n% Incomplete\r\nr1> ");
  device.expect("x\n").send("y\r\nr1> ");
  device.start();
  const ProcessResult r =
      run_cmdcon({"--prompt", device_prompt, "--greeting", "--eol", "lf", "--pass-keys", "?", "-c",
                  "show ?", "-c", "x", "127.0.0.1", port_of(device)});
  device.finish();
  expect_run(r, "\r\n  version  Shows it\r\nr1> show \r\n% Incomplete\r\ny\r\n", 0);
}

// A password file that others may read is said on standard error, and still used; a wrong
// password is a clear failure, its text nowhere.
TEST(DeviceConsoles, APasswordRefusedOrLeftReadableIsSaid) {
  TempDir dir;
  dir.write("pw", "wrong-9\n");
  chmod(dir.file("pw").c_str(), 0644);
  ScriptedListener device;
  device.send("Password: ").expect("wrong-9\n").send("\r\n% Bad passwords\r\nPassword: ");
  device.start();
  const ProcessResult r =
      run_cmdcon({"--prompt", device_prompt, "--greeting", "--eol", "lf", "--password-file", "pw",
                  "-c", "show x", "127.0.0.1", port_of(device)},
                 "", dir.path());
  device.finish();
  EXPECT_EQ(r.status, 1);
  const std::string refused =
      "Exception - The password was refused: the server asked for it again.\n";
  if (client_is_emulated()) {
    EXPECT_EQ(r.err, refused);  // Windows: no permissions to read
  } else {
    EXPECT_EQ(r.err,
              "cmdcon: warning: others than you may read the password file pw; keep it "
              "where only you can (chmod 600 pw)\n" +
                  refused);
  }
  EXPECT_EQ(r.out.find("wrong-9"), std::string::npos);
}

// From the environment; and a password prompt with no password given ends the run at once.
TEST(DeviceConsoles, APasswordFromTheEnvironmentOrNone) {
  ScriptedListener device;
  device.send("Password: ").expect("from-env-4\n").send("\r\nr1> ").expect("show x\n");
  device.send("x is up\r\nr1> ");
  device.start();
  ProcessOptions options;
  options.environment = {"ROUTER_PASSWORD=from-env-4"};
  const ProcessResult r =
      run_cmdcon({"--prompt", device_prompt, "--greeting", "--eol", "lf", "--password-env",
                  "ROUTER_PASSWORD", "--json", "-c", "show x", "127.0.0.1", port_of(device)},
                 options);
  device.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"command\":\"show x\",\"answer\":\"x is up\\r\\n\",\"prompt\":\"r1> \","
                       "\"end\":\"ok\""),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("from-env-4"), std::string::npos) << r.out;
  ScriptedListener asking;
  asking.send("Password: ");
  asking.start();
  const ProcessResult none =
      run_cmdcon({"--prompt", device_prompt, "--greeting", "--password-prompt", "^Password: $",
                  "-c", "show x", "127.0.0.1", port_of(asking)});
  asking.finish();
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.err, "Exception - The server asked for a password, and none was given.\n");
}

// A secret that would reach the device as two lines, or a file that is no file of secrets, is
// refused before anything is connected.
TEST(DeviceConsoles, ASecretThatIsNotOneLineIsRefusedAtStart) {
  TempDir dir;
  dir.write("two-lines", "first\rsecond\n");
  dir.write("empty", "");
  const struct {
    std::vector<std::string> options;
    std::string said;
  } refusals[] = {
      {{"--password-file", dir.file("two-lines")},
       "the password file " + dir.file("two-lines") + " holds a carriage return inside a line"},
      {{"--password-env", "TWO_LINES"},
       "the environment variable TWO_LINES holds a carriage return inside a line"},
      {{"--password-file", dir.path()},
       "cannot read the password file " + dir.path() + ": it is a folder"},
      {{"--password-file", dir.file("empty")},
       "the password file " + dir.file("empty") + " holds no line"},
      {{"--password-env", "EMPTY"}, "the environment variable EMPTY holds no password"},
  };
  for (const auto& refusal : refusals) {
    std::vector<std::string> args = refusal.options;
    args.insert(args.end(), {"-c", "x", "1"});
    ProcessOptions options;
    options.environment = {"TWO_LINES=a\rb", "EMPTY="};
    const ProcessResult r = run_cmdcon(args, options);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // After a warning, where others than the user may read the file.
    EXPECT_NE(r.err.find("cmdcon: " + refusal.said + "\n"), std::string::npos) << r.err;
  }
}

// A telnet console that takes the echo and echoes every byte typed, the password too, then
// answers each line: the password at the login, then "show x"; each connection on a thread of
// its own, until it is destroyed.
class EchoingConsole {
 public:
  EchoingConsole() : listener_(listen_on("127.0.0.1", 16)) {
    thread_ = std::thread([this] {
      while (!stopping_) {
        if (!wait_readable(listener_, std::chrono::milliseconds(100))) {
          continue;
        }
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client >= 0) {
          sessions_.emplace_back([client] {
            serve(client);
            ::close(client);
          });
        }
      }
    });
  }
  ~EchoingConsole() {
    stopping_ = true;
    thread_.join();
    for (std::thread& session : sessions_) {
      session.join();
    }
    ::close(listener_);
  }
  EchoingConsole(const EchoingConsole&) = delete;
  EchoingConsole& operator=(const EchoingConsole&) = delete;

  int port() const { return local_port(listener_); }

 private:
  static void serve(int client) {
    send_all(client, "\xff\xfb\x01Password: ");
    std::string line;
    int lines = 0;
    char byte = 0;
    for (int skip = 0; wait_readable(client) && ::recv(client, &byte, 1, 0) == 1;) {
      if (byte == '\xff' || skip > 0) {
        skip = skip == 0 ? 2 : skip - 1;  // a telnet command of three bytes, not echoed
        continue;
      }
      send_all(client, std::string(1, byte));
      if (byte != '\n') {
        line += byte;
        continue;
      }
      ++lines;
      const bool show = line == "show x\r";
      line.clear();
      if (lines > 1 && !show) {
        return;
      }
      send_all(client, show ? "x is up\r\nr1> " : "r1> ");
    }
  }

  int listener_;
  std::atomic<bool> stopping_{false};
  std::vector<std::thread> sessions_;  // the accepting thread's alone until it is joined
  std::thread thread_;
};

// The password's echo is left out of the console, the log and JSON, as the command's is: it
// once showed as "Password: S3cr3tPW".
TEST(DeviceConsoles, AnEchoedPasswordIsLeftOutEverywhere) {
  TempDir dir;
  EchoingConsole console;
  dir.write("pw", "S3cr3tPW\n");
  ::chmod(dir.file("pw").c_str(), 0600);
  const ProfileRuns runs = run_profile(
      console.port(), {"--profile", "vty", "--password-file", dir.file("pw")}, "show x\n", dir);
  EXPECT_EQ(runs.quiet.out, "x is up\r\n");
  for (const std::string* text : {&runs.quiet.out, &runs.quiet.err, &runs.json, &runs.log}) {
    EXPECT_EQ(text->find("S3cr3t"), std::string::npos) << *text;
  }
}

// The echo, drawn again at each key behind control sequences, is left out, however it is cut.
TEST(DeviceConsoles, AnEchoDrawnAgainIsLeftOut) {
  const ReplyingServer monitor(
      Replies{
          {"info status",
           "i\x1b[K\x1b[Din\x1b[K\x1b[D\x1b[Dinfo status\x1b[K\r\nVM status: running\r\n(qemu) "}},
      "QEMU\r\n(qemu) ");
  const ProcessResult r = run_split_three_ways(monitor.port(), [](int port) {
    return run_cmdcon({"--prompt", "^\\(qemu\\) $", "--greeting", "--eol", "lf", "--strip-echo",
                       "-c", "info status", "127.0.0.1", std::to_string(port)});
  });
  expect_run(r, "VM status: running\r\n", 0);
}

// Many targets: each logs in from the one password file, and each record names its prompt.
TEST(DeviceConsoles, ManyTargetsEachLogIn) {
  TempDir dir;
  dir.write("pw", "s3cret\n");
  chmod(dir.file("pw").c_str(), 0600);
  const Replies replies{{"s3cret", "\r\nr1> "}, {"show x", "x is up\r\nr1> "}};
  const ReplyingServer first(replies, "Password: ");
  const ReplyingServer second(replies, "Password: ");
  dir.write("hosts", "127.0.0.1:" + std::to_string(first.port()) +
                         "\n127.0.0.1:" + std::to_string(second.port()) + "\n");
  ProcessOptions options;
  options.directory = dir.path();
  const ProcessResult r =
      run_cmdcon_bytes({"--hosts", "hosts", "--prompt", device_prompt, "--greeting", "--eol", "lf",
                        "--password-file", "pw", "--json", "-c", "show x"},
                       options);
  EXPECT_EQ(r.status, 0) << r.err;
  // Each object names its target and the hosts file's line of it, which tells apart a target
  // given twice.
  int line = 0;
  for (const ReplyingServer* server : {&first, &second}) {
    const std::string target = "127.0.0.1:" + std::to_string(server->port());
    EXPECT_NE(r.out.find("{\"command\":\"show x\",\"target\":\"" + target +
                         "\",\"line\":" + std::to_string(++line) +
                         ",\"answer\":\"x is up\\r\\n\",\"prompt\":\"r1> \",\"end\":\"ok\""),
              std::string::npos)
        << r.out;
  }
  EXPECT_EQ(r.out.find("s3cret"), std::string::npos);
}

}  // namespace
