// Device consoles from Debian, each started on 127.0.0.1 for the test: FRR's zebra, ospfd and bgpd
// on their vty (telnet, a login and enable from a password file, the prompt that changes with the
// mode, an error before the prompt), QEMU's monitor (its prompt, the echo it draws again at each
// key) and U-Boot on an emulated serial port; every output direct and through the splitting
// proxies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/installed.h"
#include "tests/support/known_servers.h"
#include "tests/support/profile_runs.h"
#include "tests/support/pty_console.h"
#include "tests/support/split_runs.h"
#include "tests/support/temp_dir.h"

namespace {

// The login's password, then enable's, from a file only its owner reads.
std::string password_file(const TempDir& dir, const std::string& lines) {
  dir.write("pw", lines);
  chmod(dir.file("pw").c_str(), 0600);
  return dir.file("pw");
}

TEST(DeviceServers, ZebraLogsInEnablesAndStopsAtAnError) {
  TempDir dir;
  START_SERVER(server, "zebra", dir);
  const std::string pw = password_file(dir, "pw-login-7\npw-enable-8\n");
  const ProfileRuns runs =
      run_profile(server->port(), {"--profile", "vty", "--password-file", pw, "-e"},
                  "enable\nlist\nconfigure terminal\nbogus\nshow version\n", dir);
  // A long answer, every command the mode has, and the error before the prompt that -e stops at.
  EXPECT_EQ(runs.quiet.status, 2);
  EXPECT_EQ(runs.quiet.out.rfind("Password: \r\n  ", 0), 0U) << runs.quiet.out;
  EXPECT_GT(std::count(runs.quiet.out.begin(), runs.quiet.out.end(), '\n'), 20);
  EXPECT_NE(runs.quiet.out.find("\r\n% [ZEBRA] Unknown command: bogus\r\n"), std::string::npos);
  // The prompt changes with the mode, and each record names its own.
  for (const char* prompt :
       {"\"prompt\":\"r1> \"", "\"prompt\":\"r1# \"", "\"prompt\":\"r1(config)# \""}) {
    EXPECT_NE(runs.json.find(prompt), std::string::npos) << prompt << "\n" << runs.json;
  }
  // No password anywhere it could be read.
  for (const std::string* text : {&runs.quiet.out, &runs.quiet.err, &runs.json, &runs.log}) {
    EXPECT_EQ(text->find("pw-login-7"), std::string::npos) << *text;
    EXPECT_EQ(text->find("pw-enable-8"), std::string::npos) << *text;
  }
}

// The JSON record of `command` among `records`; empty when there is none.
std::string record_of(const std::string& records, const std::string& command) {
  const std::size_t at = records.find("{\"command\":\"" + command + "\",");
  return at == std::string::npos ? std::string() : records.substr(at, records.find('\n', at) - at);
}

// In a script, "?" inside a line has zebra show its help and draw the prompt again with the line,
// then answer the line: all of it is that command's answer, and the next command's is its own.
TEST(DeviceServers, ZebraHelpInAScriptKeepsTheAnswersInStep) {
  TempDir dir;
  START_SERVER(server, "zebra", dir);
  const std::string pw = password_file(dir, "pw-login-7\n");
  const ProfileRuns runs = run_profile(server->port(), {"--profile", "vty", "--password-file", pw},
                                       "show ?\nshow version\nshow ver?\n", dir);
  EXPECT_EQ(runs.quiet.status, 0);
  const std::string help = record_of(runs.json, "show ?");
  EXPECT_NE(help.find("version          Displays zebra version"), std::string::npos) << help;
  EXPECT_NE(help.find("\\r\\n% Command incomplete.\\r\\n\",\"prompt\":\"r1> \",\"end\":\"error\""),
            std::string::npos)
      << help;
  EXPECT_EQ(record_of(runs.json, "show version")
                .find("{\"command\":\"show version\",\"answer\":"
                      "\"FRRouting 8.4.4"),
            0U)
      << runs.json;
  // The line the device kept, and then ran.
  const std::string kept = record_of(runs.json, "show ver?");
  EXPECT_NE(kept.find("Displays zebra version\\r\\nr1> show ver\\r\\nFRRouting 8.4.4"),
            std::string::npos)
      << kept;
}

// A script that ends by leaving the console ends well: exit in a mode leaves the mode, at the
// top it closes the connection.
TEST(DeviceServers, ZebraExitIsANormalEnd) {
  TempDir dir;
  START_SERVER(server, "zebra", dir);
  const std::string pw = password_file(dir, "pw-login-7\npw-enable-8\n");
  const ProfileRuns runs =
      run_profile(server->port(), {"--profile", "vty", "--password-file", pw, "-e"},
                  "enable\nconfigure terminal\nexit\nexit\n", dir);
  expect_run(runs.quiet, "Password: \r\n", 0);
  EXPECT_NE(runs.json.find("{\"command\":\"exit\",\"shape\":\"closed\",\"answer\":\"\",\"prompt\":"
                           "\"r1# \",\"end\":\"ok\""),
            std::string::npos)
      << runs.json;
  EXPECT_NE(
      runs.json.find("{\"command\":\"exit\",\"shape\":\"closed\",\"answer\":\"\",\"end\":\"ok\""),
      std::string::npos)
      << runs.json;
}

// A warning has the form of an error at zebra's console, and is none: -e runs on past it, and
// stops at the error.
TEST(DeviceServers, ZebraTellsAWarningFromAnError) {
  TempDir dir;
  START_SERVER(server, "zebra", dir);
  const std::string pw = password_file(dir, "pw-login-7\npw-enable-8\n");
  const ProfileRuns runs =
      run_profile(server->port(), {"--profile", "vty", "--password-file", pw, "-e"},
                  "enable\nconfigure terminal\nlog monitor\nbogus\nshow version\n", dir);
  EXPECT_EQ(runs.quiet.status, 2);
  const std::string warned = record_of(runs.json, "log monitor");
  EXPECT_NE(warned.find("is deprecated and does nothing."), std::string::npos) << warned;
  EXPECT_NE(warned.find("\"end\":\"ok\""), std::string::npos) << warned;
  EXPECT_NE(record_of(runs.json, "bogus").find("\"end\":\"error\""), std::string::npos)
      << runs.json;
  EXPECT_EQ(record_of(runs.json, "show version"), "");
}

// A whole session at each of FRR's daemons as an engineer scripts one: the login, enable, the
// configuration (the host name changed, and back for the next run, a warning, an error), end,
// help in a line, a long show, and exit, each answer its own command's.
TEST(DeviceServers, EachFrrDaemonThroughAWholeSession) {
  for (const char* daemon : {"zebra", "ospfd", "bgpd"}) {
    SCOPED_TRACE(daemon);
    TempDir dir;
    REQUIRE_SERVER(daemon);
    const std::unique_ptr<RealServer> server = start_known_server(daemon, dir);
    ASSERT_TRUE(server->ready());
    const std::string pw = password_file(dir, "pw-login-7\npw-enable-8\n");
    const ProfileRuns runs =
        run_profile(server->port(), {"--profile", "vty", "--password-file", pw},
                    "enable\nconfigure terminal\nhostname x2\nlog monitor\nbogus\nhostname r1\n"
                    "end\nshow ?\nshow running-config\nexit\n",
                    dir);
    EXPECT_EQ(runs.quiet.status, 0);
    const std::vector<std::pair<std::string, std::string>> ends = {
        {"enable", "\"prompt\":\"r1# \",\"end\":\"ok\""},
        {"configure terminal", "\"prompt\":\"r1(config)# \",\"end\":\"ok\""},
        {"hostname x2", "\"prompt\":\"x2(config)# \",\"end\":\"ok\""},
        {"log monitor", "\"prompt\":\"x2(config)# \",\"end\":\"ok\""},
        {"bogus", "\"prompt\":\"x2(config)# \",\"end\":\"error\""},
        {"hostname r1", "\"prompt\":\"r1(config)# \",\"end\":\"ok\""},
        {"end", "\"prompt\":\"r1# \",\"end\":\"ok\""},
        {"show ?", "\"prompt\":\"r1# \",\"end\":\"error\""},
        {"show running-config", "\"prompt\":\"r1# \",\"end\":\"ok\""},
        {"exit", "\"shape\":\"closed\",\"answer\":\"\",\"end\":\"ok\""}};
    for (const auto& [command, end] : ends) {
      EXPECT_NE(record_of(runs.json, command).find(end), std::string::npos) << command << "\n"
                                                                            << runs.json;
    }
    EXPECT_NE(record_of(runs.json, "show running-config").find("hostname r1"), std::string::npos);
  }
}

TEST(DeviceServers, ZebraRefusesAWrongPasswordClearly) {
  TempDir dir;
  START_SERVER(server, "zebra", dir);
  const ProfileRuns runs = run_profile(server->port(),
                                       {"--profile", "vty", "--password-file",
                                        password_file(dir, "not-it-3\n"), "-c", "show version"},
                                       "", dir);
  EXPECT_EQ(runs.quiet.status, 1);
  EXPECT_EQ(runs.quiet.err,
            "Exception - The password was refused: the server asked for it again.\n");
  EXPECT_EQ(runs.log.find("not-it-3"), std::string::npos) << runs.log;
}

TEST(DeviceServers, QemuMonitor) {
  TempDir dir;
  START_SERVER(server, "qemu", dir);
  const ProfileRuns runs =
      run_profile(server->port(), {"--profile", "qemu"}, "info status\nbogus\ninfo status\n", dir);
  // The echo, drawn again at each key, and the prompt are left out.
  expect_run(runs.quiet, "VM status: running\r\nunknown command: 'bogus'\r\nVM status: running\r\n",
             0);
  EXPECT_NE(runs.json.find("{\"command\":\"bogus\",\"answer\":\"unknown command: 'bogus'\\r\\n\","
                           "\"prompt\":\"(qemu) \",\"end\":\"error\""),
            std::string::npos)
      << runs.json;
  const ProfileRuns version =
      run_profile(server->port(), {"--profile", "qemu", "-e"}, "info version\nhelp info\n", dir);
  EXPECT_EQ(version.quiet.status, 0);
  EXPECT_TRUE(std::regex_search(version.quiet.out, std::regex("^[0-9]+\\.[0-9]+\\.[0-9]+")))
      << version.quiet.out;
  EXPECT_NE(version.quiet.out.find("\r\ninfo version  -- show the version of QEMU\r\n"),
            std::string::npos)
      << version.quiet.out;
  EXPECT_EQ(version.quiet.out.find("(qemu)"), std::string::npos) << version.quiet.out;
}

// The monitor's failures are errors: an argument it cannot parse, a device or a key that is not
// there, memory it cannot read; what it does is not.
TEST(DeviceServers, QemuTellsItsFailures) {
  TempDir dir;
  START_SERVER(server, "qemu", dir);
  const ProfileRuns runs = run_profile(
      server->port(), {"--profile", "qemu"},
      "memsave\ndrive_del nodisk\nsendkey nokey\nxp /1x 0\ndevice_add nodev\ninfo status\n", dir);
  for (const char* failed :
       {"memsave", "drive_del nodisk", "sendkey nokey", "xp /1x 0", "device_add nodev"}) {
    EXPECT_NE(record_of(runs.json, failed).find("\"end\":\"error\""), std::string::npos)
        << failed << "\n"
        << runs.json;
  }
  EXPECT_NE(record_of(runs.json, "info status").find("\"end\":\"ok\""), std::string::npos)
      << runs.json;
}

// U-Boot in an emulated PC, its console on a serial port over TCP, as an embedded target's
// developer meets it: its prompt ends each answer, its echo is left out, and its failures are
// errors.
TEST(DeviceServers, UBootConsole) {
  TempDir dir;
  START_SERVER(server, "uboot", dir);
  const ProfileRuns runs =
      run_profile(server->port(), {"--profile", "uboot"},
                  "version\nprintenv bootdelay\nbogus\nprintenv nosuch\nhelp\n", dir);
  EXPECT_EQ(runs.quiet.status, 0);
  EXPECT_EQ(runs.quiet.out.rfind("U-Boot 20", 0), 0U) << runs.quiet.out;
  EXPECT_NE(runs.quiet.out.find("\r\nbootdelay=2\r\nUnknown command 'bogus' - try 'help'\r\n"
                                "## Error: \"nosuch\" not defined\r\n"),
            std::string::npos)
      << runs.quiet.out;
  EXPECT_EQ(runs.quiet.out.find("=>"), std::string::npos) << runs.quiet.out;
  EXPECT_NE(runs.quiet.out.find("version   - print monitor, compiler and linker version"),
            std::string::npos);
  for (const char* failed : {"bogus", "printenv nosuch"}) {
    EXPECT_NE(record_of(runs.json, failed).find("\"prompt\":\"=> \",\"end\":\"error\""),
              std::string::npos)
        << runs.json;
  }
  EXPECT_NE(record_of(runs.json, "printenv bootdelay").find("\"end\":\"ok\""), std::string::npos)
      << runs.json;
}

// busybox's shell on a terminal served over TCP, as an embedded Linux's serial console is: its
// prompt ends each answer, the terminal's echo is left out, its complaints are errors, and exit
// ends the session well.
TEST(DeviceServers, BusyboxShellOnATerminal) {
  REQUIRE_INSTALLED(program_installed("/bin/busybox"), "busybox");
  TempDir dir;
  const PtyConsole console({"/bin/busybox", "sh"}, "/", {"PS1=/ # ", "HOME=/", "TERM=dumb"});
  const ProfileRuns runs =
      run_profile(console.port(), {"--profile", "shell"},
                  "echo hello\nls /nonexistent\nbogus\necho r2# is the core router\nexit\n", dir);
  expect_run(runs.quiet,
             "hello\r\nls: cannot access '/nonexistent': No such file or directory\r\nsh: bogus: "
             "not found\r\nr2# is the core router\r\n",
             0);
  for (const char* failed : {"ls /nonexistent", "bogus"}) {
    EXPECT_NE(record_of(runs.json, failed).find("\"prompt\":\"/ # \",\"end\":\"error\""),
              std::string::npos)
        << runs.json;
  }
  EXPECT_NE(
      record_of(runs.json, "exit").find("\"shape\":\"closed\",\"answer\":\"\",\"end\":\"ok\""),
      std::string::npos)
      << runs.json;
}

// "quit" goes to the monitor, which ends QEMU: the run ends well.
TEST(DeviceServers, QemuQuitsAtItsQuit) {
  TempDir dir;
  REQUIRE_SERVER("qemu");
  std::vector<std::unique_ptr<RealServer>> servers;
  const ProcessResult run = run_split_three_ways(
      [&] {
        servers.push_back(start_known_server("qemu", dir));
        EXPECT_TRUE(servers.back()->ready());
        return servers.back()->port();
      },
      [&](int port) {
        return run_cmdcon({"--profile", "qemu", "-q", "127.0.0.1", std::to_string(port)},
                          "info status\nquit\n", dir.path());
      });
  expect_run(run, "VM status: running\r\n", 0);
}

}  // namespace
