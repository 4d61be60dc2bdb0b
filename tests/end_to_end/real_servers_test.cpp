// The real client against the real servers people drive by hand, each started from the system
// on 127.0.0.1 for the test: every profile against its server, with several commands, an error
// answer that -e stops at, and a command that holds a ">"; each run direct and through proxies
// that cut the server's bytes, with the same output.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/known_servers.h"
#include "tests/support/profile_runs.h"
#include "tests/support/socket_io.h"
#include "tests/support/split_runs.h"
#include "tests/support/splitting_proxy.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

std::vector<std::string> with(std::vector<std::string> args, int port) {
  args.push_back("127.0.0.1");
  args.push_back(std::to_string(port));
  return args;
}

// MPD with no sound: its greeting "OK MPD 0.23.5" is no answer's end, and its error is a line
// of its own, with no "OK" after it. The album's cover is a counted chunk of any bytes, zero
// bytes and an "OK" line among them.
TEST(RealServers, Mpd) {
  TempDir dir;
  START_SERVER(server, "mpd", dir);
  const std::string cover("\x89PNG\r\n\x1a\n\0\0OK\nACK x\n\0end", 23);
  std::filesystem::create_directories(dir.file("music/album"));
  dir.write("music/album/cover.png", cover);
  const ProfileRuns runs = run_profile(
      server->port(), {"--profile", "mpd"},
      "ping\nalbumart album/song.flac 0\nping\nbogus\nfind \"(artist == 'a>b')\"\nping\n", dir);
  expect_run(runs.quiet,
             "OK\nsize: 23\nbinary: 23\n" + cover +
                 "\nOK\nOK\nACK [5@0] {} unknown command \"bogus\"\nOK\nOK\n",
             0);
  // A ">" is the command's own: a filter's comparison, not a redirect.
  EXPECT_FALSE(dir.has("b')\""));
  const ProfileRuns stopped =
      run_profile(server->port(), {"--profile", "mpd", "-e"}, "ping\nbogus\nping\n", dir);
  expect_run(stopped.quiet, "OK\nACK [5@0] {} unknown command \"bogus\"\n", 2);
}

// aiosmtpd, which sends each line of a reply in a write of its own.
TEST(RealServers, Smtp) {
  TempDir dir;
  START_SERVER(server, "smtp", dir);
  const ProfileRuns runs =
      run_profile(server->port(), {"--profile", "smtp", "-e"},
                  "EHLO localhost\nMAIL FROM:<a@b>\nRCPT TO:<c@d>\nbogus\nQUIT\n", dir);
  expect_run(runs.quiet,
             "250-localhost\r\n250-SIZE 33554432\r\n250-8BITMIME\r\n250-SMTPUTF8\r\n250 HELP\r\n"
             "250 OK\r\n250 OK\r\n500 Error: command \"BOGUS\" not recognized\r\n",
             2);
  // At a console the greeting shows first, with no banner of the reference server.
  const ProcessResult console = run_split_three_ways(server->port(), [&](int port) {
    return run_cmdcon(with({"--profile", "smtp"}, port), "QUIT\n");
  });
  expect_run(console, "220 localhost Python SMTP 1.4.3\r\n> 221 Bye\r\n> \n", 0);
}

// A message piped line by line: once DATA's 354 has opened data, its lines go out with no answer
// awaited, the empty one too, up to the line "."; then one answer.
TEST(RealServers, SmtpDataLineByLine) {
  TempDir dir;
  START_SERVER(server, "smtp", dir);
  const ProfileRuns runs = run_profile(server->port(), {"--profile", "smtp", "-e"},
                                       "EHLO localhost\nMAIL FROM:<a@b>\nRCPT TO:<c@d>\nDATA\n"
                                       "Subject: hi\n\nquit\n.\nQUIT\n",
                                       dir);
  expect_run(runs.quiet,
             "250-localhost\r\n250-SIZE 33554432\r\n250-8BITMIME\r\n250-SMTPUTF8\r\n250 HELP\r\n"
             "250 OK\r\n250 OK\r\n354 End data with <CR><LF>.<CR><LF>\r\n250 OK\r\n221 Bye\r\n",
             0);
}

TEST(RealServers, Ftp) {
  TempDir dir;
  START_SERVER(server, "ftp", dir);
  const ProfileRuns runs = run_profile(server->port(), {"--profile", "ftp", "-e"},
                                       "USER a>b\nUSER anonymous\nPASS x\nPWD\nbogus\nPWD\n", dir);
  expect_run(runs.quiet,
             "331 Username ok, send password.\r\n331 Username ok, send password.\r\n"
             "230 Login successful.\r\n257 \"/\" is the current directory.\r\n"
             "500 Command \"BOGUS\" not understood.\r\n",
             2);
}

// The listing of a passive data connection, opened by the test as a user's own program would:
// the control session's answer to LIST is its preliminary 150 and its final 226 together.
std::string list_over_ftp(int port) {
  ProcessOptions options;
  options.input_stays_open = true;
  RunningProcess client(client_command(with({"--profile", "ftp", "-q"}, port)), options);
  EXPECT_TRUE(client.feed("USER anonymous\nPASS x\nPASV\n"));
  EXPECT_TRUE(client.wait_for_output(").\r\n"));
  std::smatch parts;
  const std::string so_far = client.output();
  if (!std::regex_search(so_far, parts, std::regex("\\(127,0,0,1,(\\d+),(\\d+)\\)"))) {
    ADD_FAILURE() << so_far;
    client.end_input();
    return client.finish().out;
  }
  const int data_port = std::stoi(parts[1]) * 256 + std::stoi(parts[2]);
  const int data = connect_to("127.0.0.1", data_port);
  EXPECT_TRUE(client.feed("LIST\n"));
  const std::string listing = receive_to_the_end(data);
  ::close(data);
  EXPECT_NE(listing.find("a.txt"), std::string::npos) << listing;
  EXPECT_TRUE(client.wait_for_output("226 "));
  EXPECT_TRUE(client.feed("QUIT\n"));
  client.end_input();
  const ProcessResult r = client.finish();
  EXPECT_EQ(r.status, 0) << r.err;
  return from_text_mode(r.out);
}

TEST(RealServers, FtpPreliminaryRepliesDoNotEndTheAnswer) {
  const struct {
    const char* server;
    std::string answers;
  } cases[] = {
      {"ftp",
       "331 Username ok, send password.\r\n230 Login successful.\r\n227 Entering passive mode "
       "(PORT).\r\n1xx PRELIMINARY\r\n226 Transfer complete.\r\n221 Goodbye.\r\n"},
      {"vsftpd",
       "331 Please specify the password.\r\n230 Login successful.\r\n227 Entering Passive Mode "
       "(PORT).\r\n1xx PRELIMINARY\r\n226 Directory send OK.\r\n221 Goodbye.\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server);
    TempDir dir;
    dir.write("a.txt", "x");
    START_SERVER(server, c.server, dir);
    const std::string direct = list_over_ftp(server->port());
    // The answers but the passive port's, which differs from session to session, and the
    // preliminary reply's words: "125 Data connection already open" or "150 File status okay",
    // as the server happens to have taken the data connection before LIST or not.
    const auto steady = [](const std::string& out) {
      return std::regex_replace(
          std::regex_replace(out, std::regex("\\(127,0,0,1,\\d+,\\d+\\)"), "(PORT)"),
          std::regex("\r\n1(25|50) [^\r]*\r\n"), "\r\n1xx PRELIMINARY\r\n");
    };
    EXPECT_EQ(steady(direct), c.answers);
    const std::uint32_t seed = std::random_device{}();
    for (const SplittingProxy::Cut cut :
         {SplittingProxy::Cut::bytes, SplittingProxy::Cut::random}) {
      SCOPED_TRACE("split, seed " + std::to_string(seed));
      const SplittingProxy proxy(server->port(), cut, seed);
      EXPECT_EQ(steady(list_over_ftp(proxy.port())), steady(direct));
    }
  }
}

// OpenOCD tells every telnet connection that another has been dropped: a connection made before
// it has seen the last one go would get the news in its first answer. A round trip on the Tcl
// port, which the same loop serves, comes back once it has.
void until_openocd_settled(int tcl_port) {
  const int tcl = connect_to("127.0.0.1", tcl_port);
  send_all(tcl, "version\x1a");
  std::string got;
  char bytes[256];
  while (got.find('\x1a') == std::string::npos && wait_readable(tcl)) {
    const ssize_t n = ::recv(tcl, bytes, sizeof bytes, 0);
    if (n <= 0) {
      break;
    }
    got.append(bytes, static_cast<std::size_t>(n));
  }
  ::close(tcl);
}

// OpenOCD with its dummy adapter: the telnet port negotiates, greets and echoes each command; the
// Tcl port ends commands and answers with 0x1a.
TEST(RealServers, OpenOcd) {
  TempDir dir;
  START_SERVER(server, "openocd", dir);
  const std::string version = "Open On-Chip Debugger 0.12.0";
  const ProfileRuns tcl = run_profile(server->port(), {"--profile", "openocd"},
                                      "version\nversion > F\ncapture version\n", dir);
  expect_run(tcl.quiet, version + "\n" + version + "\n", 0);
  EXPECT_EQ(dir.read("F"), version);
  // The interpreter's failures come back as text, and are errors: -e stops at the first.
  const ProfileRuns failed = run_profile(server->port(), {"--profile", "openocd", "-e"},
                                         "version\nset undefined_var\nversion\n", dir);
  expect_run(failed.quiet, version + "\ncan't read \"undefined_var\": no such variable\n", 2);
  const ProcessResult telnet = run_split_three_ways(server->second_port(), [&](int port) {
    until_openocd_settled(server->port());
    return run_cmdcon(with({"--telnet", "--greeting", "--end", "\\r> ", "-q", "-c", "version", "-c",
                            "bogus_command", "-c", "echo \"a>b\"", "--no-redirect"},
                           port));
  });
  expect_run(telnet, version + "\r\ninvalid command name \"bogus_command\"\r\na>b\r\n", 0);
  // The telnet port prints an error and then its prompt: the prompt ends each answer, the error
  // line before it makes an error answer, and -e stops there.
  const ProcessResult prompted = run_split_three_ways(server->second_port(), [&](int port) {
    until_openocd_settled(server->port());
    return run_cmdcon(with(
        {"--telnet", "--greeting", "--prompt", "^> $", "--error-match", "^invalid command name",
         "-q", "-e", "-c", "version", "-c", "bogus_command", "-c", "version"},
        port));
  });
  // Quiet output leaves each prompt out.
  expect_run(prompted, version + "\r\ninvalid command name \"bogus_command\"\r\n", 2);
}

TEST(RealServers, Memcached) {
  TempDir dir;
  START_SERVER(server, "memcached", dir);
  const ProfileRuns runs =
      run_profile(server->port(), {"--profile", "memcached", "-e"},
                  "set k 0 0 5\nhello\nget k\nset n 0 0 1\n7\nincr n 5\nbogus\nget k\n", dir);
  expect_run(runs.quiet, "STORED\r\nVALUE k 0 5\r\nhello\r\nEND\r\nSTORED\r\n12\r\nERROR\r\n", 2);
}

// A value is a counted body, which may hold an end line or a ">"; the meta commands have their
// replies, a meta value its count; a noreply command awaits nothing. However the network cuts
// the bytes.
TEST(RealServers, MemcachedValuesMetaCommandsAndNoreply) {
  TempDir dir;
  START_SERVER(server, "memcached", dir);
  const ProcessResult r = run_split_three_ways(server->port(), [&](int port) {
    return run_cmdcon(with({"--profile", "memcached", "-c", "set e 0 0 8\r\nEND\r\na>b", "-c",
                            "get e", "-c", "ms m 3\r\nx>y", "-c", "mg m v", "-c",
                            "set q 0 0 1 noreply\r\n5", "-c", "get q", "-c", "mn"},
                           port),
                      "", dir.path());
  });
  expect_run(r,
             "STORED\r\nVALUE e 0 8\r\nEND\r\na>b\r\nEND\r\nHD\r\nVA 3\r\nx>y\r\nVALUE q 0 "
             "1\r\n5\r\nEND\r\nMN\r\n",
             0);
  // Typed or piped line by line: a storage command's data is the lines after it, up to its count.
  const ProfileRuns typed =
      run_profile(server->port(), {"--profile", "memcached"},
                  "set t 0 0 7\nEND\na>\nget t\nset u 0 0 1 noreply\n9\nms v 2\nok\nget u\n", dir);
  expect_run(typed.quiet,
             "STORED\r\nVALUE t 0 7\r\nEND\r\na>\r\nEND\r\nHD\r\nVALUE u 0 1\r\n9\r\nEND\r\n", 0);
}

// Redis through options of a line's end, as a user might frame it without its profile.
TEST(RealServers, Redis) {
  TempDir dir;
  START_SERVER(server, "redis", dir);
  const ProcessResult r = run_split_three_ways(server->port(), [&](int port) {
    return run_cmdcon(
        with({"--eol", "crlf", "--end-line", "^[+:]", "--error-line", "^-", "--no-redirect", "-c",
              "PING",  "-c",   "SET k a>b",  "-c",    "SET n 5",      "-c", "INCR n",        "-c",
              "bogus", "-c",   "PING",       "-e"},
             port));
  });
  expect_run(
      r,
      "+PONG\r\n+OK\r\n+OK\r\n:6\r\n-ERR unknown command 'bogus', with args beginning with: \r\n",
      2);
}

// The resp shape frames every reply of redis's protocol by its own structure: a bulk string of
// any length (INFO's, larger than a receive), nested arrays, an error. Every answer is whole and
// in its place, however the network cuts the bytes.
TEST(RealServers, RedisRepliesByTheirStructure) {
  TempDir dir;
  START_SERVER(server, "redis", dir);
  const ProcessResult r = run_split_three_ways(server->port(), [&](int port) {
    ProcessResult run = run_cmdcon(
        with({"--eol", "crlf", "--shape", "resp=^", "--no-redirect", "-c", "MSET a 1 b 2", "-c",
              "INFO server", "-c", "MGET a b", "-c", "bogus", "-c", "PING"},
             port));
    // INFO's text differs from run to run (its uptime): its frame is the point.
    run.out = std::regex_replace(run.out, std::regex("\\$[0-9]+\r\n# Server\r\n[^$]*\r\n\r\n"),
                                 "$N\r\nINFO\r\n");
    return run;
  });
  expect_run(r,
             "+OK\r\n$N\r\nINFO\r\n*2\r\n$1\r\n1\r\n$1\r\n2\r\n-ERR unknown command 'bogus', "
             "with args beginning with: \r\n+PONG\r\n",
             0);
}

}  // namespace
