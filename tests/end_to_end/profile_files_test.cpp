// Profiles as files through the real client: the shipped ones beside it, a user's own in their
// folder or at a path, and their refusals; and the profiles of devices that Debian has no server
// for (AT modems, SCPI instruments), against scripted ones, direct and split.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/replying_server.h"
#include "tests/support/split_runs.h"
#include "tests/support/temp_dir.h"

namespace {

using Replies = std::map<std::string, std::string>;

// A modem: every answer a line of its own between empty ones, its end "OK" or an error line.
TEST(ProfileFiles, AtDrivesAModem) {
  const ReplyingServer modem(Replies{{"AT", "\r\nOK\r\n"},
                                     {"AT+CSQ", "\r\n+CSQ: 20,99\r\n\r\nOK\r\n"},
                                     {"AT+CPIN?", "\r\n+CME ERROR: 10\r\n"}});
  const ProcessResult r = run_split_three_ways(modem.port(), [](int port) {
    return run_cmdcon({"--profile", "at", "-e", "-c", "AT", "-c", "AT+CSQ", "-c", "AT+CPIN?", "-c",
                       "AT", "127.0.0.1", std::to_string(port)});
  });
  expect_run(r, "\r\nOK\r\n\r\n+CSQ: 20,99\r\n\r\nOK\r\n\r\n+CME ERROR: 10\r\n", 2);
}

// An instrument answers a query (a command with a "?") with one line, and any other command
// with nothing: the next command follows at once.
TEST(ProfileFiles, ScpiAwaitsAnAnswerOnlyToAQuery) {
  const ReplyingServer instrument(
      Replies{{"*IDN?", "ACME,DMM 1,42,1.0\n"}, {"MEAS:VOLT?", "+1.234E+00\n"}, {"*OPC?", "1\n"}});
  const ProcessResult r = run_split_three_ways(instrument.port(), [](int port) {
    return run_cmdcon({"--profile", "scpi", "-c", "*IDN?", "-c", "*RST", "-c", "CONF:VOLT:DC 10",
                       "-c", "MEAS:VOLT?", "-c", "*OPC?", "127.0.0.1", std::to_string(port)});
  });
  expect_run(r, "ACME,DMM 1,42,1.0\n+1.234E+00\n1\n", 0);
}

// A profile of the user's own, at a path and in their folder, where it takes the place of a
// shipped one of its name; several apply in order, and the command line over them.
TEST(ProfileFiles, AUsersOwnProfileWorksWithoutRebuilding) {
  TempDir dir;
  std::filesystem::create_directories(dir.file("config/cmdcon/profiles"));
  dir.write("config/cmdcon/profiles/at", "# my modem\neol lf\nend-line ^READY$\n");
  dir.write("config/cmdcon/profiles/odd", "# a title \x1b]0;owned\x07 here\neol lf\n");
  dir.write("mine", "# mine\r\neol lf\r\n\r\n# a comment\r\nend-line ^END$\r\n");
  dir.write("louder", "error-line ^NO\n");
  const ReplyingServer server(
      Replies{{"get", "a\nEND\n"}, {"bad", "NO\n"}, {"ready", "x\nREADY\n"}});
  const std::string port = std::to_string(server.port());
  expect_run(run_cmdcon({"--profile", "./mine,./louder", "-e", "-c", "get", "-c", "bad", "-c",
                         "get", "127.0.0.1", port},
                        "", dir.path()),
             "a\nEND\nNO\n", 2);
  expect_run(
      run_cmdcon({"--profile", "./mine", "--end-line", "^NO$", "-c", "bad", "127.0.0.1", port}, "",
                 dir.path()),
      "NO\n", 0);
  if (client_is_emulated()) {
    return;  // Wine sets %APPDATA% itself: the user's folder is tried on the system itself
  }
  ProcessOptions options;
  options.environment = {"XDG_CONFIG_HOME=" + dir.file("config")};
  expect_run(run_cmdcon({"--profile", "at", "-c", "ready", "127.0.0.1", port}, options),
             "x\nREADY\n", 0);
  const ProcessResult listed = run_cmdcon({"--profiles"}, options);
  const std::string mine =
      std::filesystem::path(dir.file("config/cmdcon/profiles/at")).lexically_normal().string();
  EXPECT_NE(listed.out.find("at          my modem  (" + mine + ")\n"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("\nsmtp        SMTP, mail servers: "), std::string::npos) << listed.out;
  // A description reaches the terminal with its control bytes escaped, never as themselves.
  EXPECT_NE(listed.out.find("odd         a title \\x1B]0;owned\\x07 here  ("), std::string::npos)
      << listed.out;
}

// A bad line is refused at start with its file and line, status 1, before anything is sent.
TEST(ProfileFiles, ABadLineOrAMissingProfileIsRefusedAtStart) {
  TempDir dir;
  dir.write("bad", "# bad\neol lf\nend-line (OK\n");
  const ProcessResult bad = run_cmdcon({"--profile", "./bad", "-c", "x", "1"}, "", dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err,
            "cmdcon: ./bad:3: bad value '(OK' for option '--end-line': a regular expression, as "
            "ECMAScript writes them: missing )\n");
  const ProcessResult missing = run_cmdcon({"--profile", "nosuch", "-c", "x", "1"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err.rfind("cmdcon: bad value 'nosuch' for option '--profile': no profile of "
                              "that name in ",
                              0),
            0U)
      << missing.err;
}

// A profile larger than a profile may be is refused before anything is read of the server.
TEST(ProfileFiles, AProfileOver64KiBIsRefused) {
  TempDir dir;
  dir.write("big", "# big\n" + std::string(64 * 1024, '#') + "\neol lf\n");
  const ProcessResult r = run_cmdcon({"--profile", "./big", "-c", "x", "1"}, "", dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("cmdcon: bad value './big' for option '--profile': cannot read ./big: a "
                        "profile holds at most 64 KiB\n",
                        0),
            0u)
      << r.err;
}

// A pipe named as a profile is refused, not waited on for a writer that may never come.
TEST(PosixProfileFiles, APipeIsNoProfile) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
  const ProcessResult r = run_cmdcon({"--profile", dir.file("pipe"), "-c", "x", "1"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.rfind("cmdcon: bad value '" + dir.file("pipe") +
                            "' for option '--profile': cannot read " + dir.file("pipe") +
                            ": it is not a regular file\n",
                        0),
            0u)
      << r.err;
}

}  // namespace
