// The shipped profiles against their real servers, each started from the system on 127.0.0.1 for
// the test: a script of each protocol's commands, its errors and its ends, in every output,
// direct and through proxies that cut the server's bytes. The answers expected are what a raw
// socket session got from the same server for the same commands, less the greeting, which quiet
// output and JSON leave out.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/known_servers.h"
#include "tests/support/profile_runs.h"
#include "tests/support/temp_dir.h"

namespace {

// Replaces each match of `pattern` in `text` by `with`.
std::string replaced(const std::string& text, const char* pattern, const char* with) {
  return std::regex_replace(text, std::regex(pattern), with);
}

TEST(ProfileServers, Pop3) {
  TempDir dir;
  START_SERVER(server, "dovecot", dir);
  // The unique ids end with the mail box's validity, which each test's box has anew.
  const auto steady = [](std::string out) { return replaced(out, "([12]) [0-9a-f]{16}", "$1 ID"); };
  const ProfileRuns runs = run_profile(
      server->second_port(), {"--profile", "pop3"},
      "USER u\nPASS secret\nSTAT\nLIST\nLIST 1\nUIDL\nRETR 1\nTOP 2 0\nCAPA\nbogus\nQUIT\n", dir,
      steady);
  expect_run(runs.quiet,
             "+OK\r\n+OK Logged in.\r\n+OK 2 70\r\n+OK 2 messages:\r\n1 45\r\n2 25\r\n.\r\n"
             "+OK 1 45\r\n+OK\r\n1 ID\r\n2 ID\r\n.\r\n+OK 45 octets\r\nFrom: a@b\r\n"
             "Subject: hi\r\n\r\nHello.\r\n..dot line\r\n.\r\n+OK\r\nSubject: two\r\n\r\n.\r\n"
             "+OK\r\nCAPA\r\nTOP\r\nUIDL\r\nRESP-CODES\r\nPIPELINING\r\nAUTH-RESP-CODE\r\n.\r\n"
             "-ERR Unknown command: BOGUS\r\n+OK Logging out.\r\n",
             0);
  EXPECT_NE(runs.json.find("{\"command\":\"QUIT\",\"shape\":\"closed\",\"answer\":\"+OK Logging "
                           "out.\\r\\n\",\"end\":\"ok\""),
            std::string::npos)
      << runs.json;
  EXPECT_NE(runs.log.find("> bogus\n-ERR Unknown command: BOGUS\r\n"), std::string::npos)
      << runs.log;
  EXPECT_EQ(steady(raw_session(server->second_port(),
                               "USER u\r\nPASS secret\r\nSTAT\r\nLIST\r\nLIST 1\r\nUIDL\r\n"
                               "RETR 1\r\nTOP 2 0\r\nCAPA\r\nbogus\r\nQUIT\r\n")),
            "+OK Dovecot (Debian) ready.\r\n" + runs.quiet.out);
  // -e stops at the first -ERR.
  const ProfileRuns stopped =
      run_profile(server->second_port(), {"--profile", "pop3", "-e"}, "USER u\nbogus\nSTAT\n", dir);
  expect_run(stopped.quiet, "+OK\r\n-ERR Unknown command.\r\n", 2);
}

// Every command behind a tag of cmdcon's, a literal counted, and APPEND's literal sent once the
// server asks for it.
TEST(ProfileServers, Imap) {
  TempDir dir;
  START_SERVER(server, "dovecot", dir);
  // Each run appends a message, and Dovecot says how long each command took.
  const auto steady = [](std::string out) {
    out = replaced(out, "\\(\\d+\\.\\d+ \\+ \\d+\\.\\d+( \\+ \\d+\\.\\d+)? secs\\)", "(T secs)");
    out = replaced(out, "\\[CAPABILITY [^\\]]*\\]", "[CAPABILITY ...]");
    out = replaced(out, "\\* \\d+ (EXISTS|RECENT)", "* N $1");
    out = replaced(out, "\"bytes\":\\d+", "\"bytes\":B");  // which count the times too
    return replaced(out, "(UNSEEN|UIDVALIDITY|UIDNEXT|APPENDUID) [0-9 ]+", "$1 N");
  };
  const ProfileRuns runs = run_profile(server->port(), {"--profile", "imap"},
                                       "LOGIN u secret\nSELECT INBOX\nFETCH 1 BODY.PEEK[]\n"
                                       "APPEND INBOX {11}\nHello World\nbogus\nLOGOUT\n",
                                       dir, steady);
  expect_run(
      runs.quiet,
      "a1 OK [CAPABILITY ...] Logged in\r\n"
      "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n"
      "* OK [PERMANENTFLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft \\*)] Flags "
      "permitted.\r\n* N EXISTS\r\n* N RECENT\r\n* OK [UNSEEN N] First unseen.\r\n"
      "* OK [UIDVALIDITY N] UIDs valid\r\n* OK [UIDNEXT N] Predicted next UID\r\n"
      "a2 OK [READ-WRITE] Select completed (T secs).\r\n"
      "* 1 FETCH (BODY[] {45}\r\nFrom: a@b\r\nSubject: hi\r\n\r\nHello.\r\n.dot line\r\n)\r\n"
      "a3 OK Fetch completed (T secs).\r\n+ OK\r\n* N EXISTS\r\n* N RECENT\r\n"
      "a4 OK [APPENDUID N] Append completed (T secs).\r\n"
      "a5 BAD Error in IMAP command BOGUS: Unknown command (T secs).\r\n"
      "* BYE Logging out\r\na6 OK Logout completed (T secs).\r\n",
      0);
  // The greeting is an object of its own; APPEND's two parts are two records of one command.
  EXPECT_EQ(runs.json.rfind("{\"greeting\":true,\"answer\":\"* OK [CAPABILITY ...] Dovecot "
                            "(Debian) ready.\\r\\n\"",
                            0),
            0U)
      << runs.json;
  EXPECT_NE(runs.json.find("{\"command\":\"a4 APPEND INBOX {11}\",\"shape\":\"tagged\",\"answer\":"
                           "\"+ OK\\r\\n\""),
            std::string::npos)
      << runs.json;
  EXPECT_NE(runs.log.find("> a4 APPEND INBOX {11}\n+ OK\r\n> Hello World\n* N EXISTS"),
            std::string::npos)
      << runs.log;
}

TEST(ProfileServers, Tor) {
  TempDir dir;
  START_SERVER(server, "tor", dir);
  const ProfileRuns runs = run_profile(
      server->port(), {"--profile", "tor"},
      "AUTHENTICATE \"\"\nGETINFO version\nGETCONF SocksPort ControlPort\nGETINFO config-text\n"
      "bogus\nSETEVENTS CONF_CHANGED\nSETCONF MaxCircuitDirtiness=700\n"
      "RESETCONF MaxCircuitDirtiness\nGETINFO version\nQUIT\n",
      dir, [](std::string out) { return replaced(out, "version=[0-9.]+", "version=V"); });
  const std::string port = server->port_text();
  expect_run(
      runs.quiet,
      "250 OK\r\n250-version=V\r\n250 OK\r\n250-SocksPort=0\r\n250 ControlPort=127.0.0.1:" + port +
          "\r\n250+config-text=\r\nControlPort 127.0.0.1:" + port + "\r\nDataDirectory " +
          dir.file("tor") + "\r\nDisableNetwork 1\r\nLog notice file " + dir.file("log") +
          "\r\nSocksPort 0\r\n.\r\n250 OK\r\n510 Unrecognized command \"bogus\"\r\n250 "
          "OK\r\n250 OK\r\n650-CONF_CHANGED\r\n650-MaxCircuitDirtiness=700\r\n650 "
          "OK\r\n250 OK\r\n650-CONF_CHANGED\r\n650-MaxCircuitDirtiness=600\r\n650 OK\r\n"
          "250-version=V\r\n250 OK\r\n250 closing connection\r\n",
      0);
  // A raw session that sends every command at once and closes gets no events.
  EXPECT_EQ(replaced(raw_session(server->port(),
                                 "AUTHENTICATE \"\"\r\nGETINFO version\r\nGETCONF SocksPort "
                                 "ControlPort\r\nGETINFO config-text\r\nbogus\r\nSETEVENTS "
                                 "CONF_CHANGED\r\nSETCONF MaxCircuitDirtiness=700\r\nRESETCONF "
                                 "MaxCircuitDirtiness\r\nGETINFO version\r\nQUIT\r\n"),
                     "version=[0-9.]+", "version=V"),
            replaced(runs.quiet.out, "650[- ][^\r]*\r\n", ""));
  // The events are no answer's: objects and log lines of their own.
  EXPECT_NE(runs.json.find("{\"event\":\"650-MaxCircuitDirtiness=700\\r\\n\"}"), std::string::npos)
      << runs.json;
  EXPECT_NE(runs.log.find("* 650-CONF_CHANGED\r\n"), std::string::npos) << runs.log;
}

TEST(ProfileServers, Haproxy) {
  TempDir dir;
  START_SERVER(server, "haproxy", dir);
  const ProfileRuns runs = run_profile(
      server->port(), {"--profile", "haproxy"},
      "prompt\nshow version\nbogus\nset server b/s1 weight 50\nget weight b/s1\nquit\n", dir,
      [](std::string out) { return replaced(out, "\\n2\\.[0-9][^\\n]*\\n", "\nVERSION\n"); });
  // Each answer ends at the prompt, after an empty line; an error is a line before it.
  // Quiet output leaves out the prompt, not the empty line before it.
  expect_run_matching(runs.quiet,
                      "\nVERSION\n\nUnknown command, but maybe one of the following ones is a "
                      "better match:\n",
                      "(  [^\n]*\n)+\n\n50 \\(initial 1\\)\n\n", 0);
  EXPECT_NE(runs.json.find("{\"command\":\"bogus\",\"answer\":\"Unknown command"),
            std::string::npos);
  EXPECT_NE(runs.json.find("\"end\":\"error\""), std::string::npos);
}

TEST(ProfileServers, Vsftpd) {
  TempDir dir;
  START_SERVER(server, "vsftpd", dir);
  const ProfileRuns runs = run_profile(server->port(), {"--profile", "ftp"},
                                       "USER anonymous\nPASS x\nSYST\nHELP\nbogus\nQUIT\n", dir);
  // HELP's reply goes on over lines that begin with a blank, to its "214 ".
  expect_run(runs.quiet,
             "331 Please specify the password.\r\n230 Login successful.\r\n215 UNIX Type: L8\r\n"
             "214-The following commands are recognized.\r\n"
             " ABOR ACCT ALLO APPE CDUP CWD  DELE EPRT EPSV FEAT HELP LIST MDTM MKD\r\n"
             " MODE NLST NOOP OPTS PASS PASV PORT PWD  QUIT REIN REST RETR RMD  RNFR\r\n"
             " RNTO SITE SIZE SMNT STAT STOR STOU STRU SYST TYPE USER XCUP XCWD XMKD\r\n"
             " XPWD XRMD\r\n214 Help OK.\r\n500 Unknown command.\r\n221 Goodbye.\r\n",
             0);
  EXPECT_EQ(runs.json.rfind("{\"greeting\":true,\"answer\":\"220 (vsFTPd 3.0.3)\\r\\n\"", 0), 0U)
      << runs.json;
  EXPECT_EQ(
      raw_session(server->port(), "USER anonymous\r\nPASS x\r\nSYST\r\nHELP\r\nbogus\r\nQUIT\r\n"),
      "220 (vsFTPd 3.0.3)\r\n" + runs.quiet.out);
}

TEST(ProfileServers, Beanstalkd) {
  TempDir dir;
  START_SERVER(server, "beanstalkd", dir);
  const auto steady = [](std::string out) {
    return replaced(out, "(INSERTED|RESERVED) \\d+", "$1 N");
  };
  const ProfileRuns runs = run_profile(server->port(), {"--profile", "beanstalkd"},
                                       "use t\nwatch t\nput 0 0 60 5\nhe>lo\n"
                                       "reserve-with-timeout 0\nlist-tubes-watched\nbogus\n"
                                       "peek 999999\n",
                                       dir, steady);
  // The job, and the YAML of a list, are bodies counted by their header.
  expect_run(runs.quiet,
             "USING t\r\nWATCHING 2\r\nINSERTED N\r\nRESERVED N 5\r\nhe>lo\r\n"
             "OK 18\r\n---\n- default\n- t\n\r\nUNKNOWN_COMMAND\r\nNOT_FOUND\r\n",
             0);
  EXPECT_NE(runs.log.find("> put 0 0 60 5\n> he>lo\nINSERTED N\r\n"), std::string::npos)
      << runs.log;
  // -e stops at a protocol error, not at a job that is not there.
  const ProfileRuns stopped = run_profile(server->port(), {"--profile", "beanstalkd", "-e"},
                                          "peek 999999\nbogus\nstats-tube nothing\n", dir);
  expect_run(stopped.quiet, "NOT_FOUND\r\nUNKNOWN_COMMAND\r\n", 2);
}

TEST(ProfileServers, Redis) {
  TempDir dir;
  START_SERVER(server, "redis", dir);
  const ProfileRuns runs = run_profile(
      server->port(), {"--profile", "redis"},
      "SET k a>b\nGET k\nRPUSH l x y\nLRANGE l 0 -1\nDEL l\nbogus\nHGETALL nothing\nPING\n", dir);
  expect_run(runs.quiet,
             "+OK\r\n$3\r\na>b\r\n:2\r\n*2\r\n$1\r\nx\r\n$1\r\ny\r\n:1\r\n"
             "-ERR unknown command 'bogus', with args beginning with: \r\n*0\r\n+PONG\r\n",
             0);
  EXPECT_NE(runs.json.find("{\"command\":\"bogus\",\"shape\":\"resp\",\"answer\":\"-ERR unknown "
                           "command 'bogus', with args beginning with: \\r\\n\",\"end\":\"error\""),
            std::string::npos)
      << runs.json;
}

}  // namespace
