// Other lock-step protocols through the real client: line ends, end and error markers, the
// session log with and without time stamps, and repeated commands.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/replying_server.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/split_runs.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::string_literals;

std::string port_of(const ScriptedListener& server) {
  return std::to_string(server.port());
}

// An AT-command modem behind a serial-to-TCP bridge: commands end in "\r", answers in "OK\r\n"
// or "ERROR\r\n", here cut into pieces anywhere.
TEST(Protocols, AnAtStyleDevice) {
  ScriptedListener modem;
  modem.expect("AT\r").send("\r\nO").send("K\r").send("\n");
  modem.expect("AT+CSQ\r").send("\r\n+CSQ: 20,0\r\n\r\nOK\r\n");
  modem.expect("AT+BAD\r").send("\r\nERR").send("OR\r\n");
  modem.start();
  const ProcessResult r =
      run_cmdcon({"--eol", "cr", "--end", "OK\\r\\n", "--error=ERROR\\r\\n", "-e", port_of(modem)},
                 "AT\nAT+CSQ\n\nAT+BAD\nATI\n");
  modem.finish();
  expect_run(r, banner + "> \r\nOK\r\n> \r\n+CSQ: 20,0\r\n\r\nOK\r\n> > \r\nERROR\r\n> \n", 2);
}

// A server that takes a line per command and ends each answer with a line of its own.
TEST(Protocols, ANewlineFramedServerQuietly) {
  TempDir dir;
  ScriptedListener server;
  server.expect("get a\n").send("1\n2\nEND\n").expect("get b\n").send("3\nE").send("ND\n");
  server.expect("bad\n").send("no such thing\nFAIL\n");
  server.start();
  const ProcessResult r =
      run_cmdcon({"--eol=lf", "--end", "\\nEND\\n", "--error", "\\x46AIL\\n", "-q", "-c", "get a",
                  "-c", "get b > F", "-c", "bad", "-c", "never", "-e", port_of(server)},
                 "", dir.path());
  server.finish();
  expect_run(r, "1\n2\nno such thing\nFAIL\n", 2);
  EXPECT_EQ(dir.read("F"), "3");
}

TEST(Protocols, TheLogIsATranscript) {
  TempDir dir;
  dir.write("log", "earlier\n");
  ScriptedListener server;
  server.expect("md").send("a\n"s).send("b\0c"s).send("Ok").expect("bad").send("Syntax error");
  server.expect("last").send("partial").close();
  server.start();
  const ProcessResult r =
      run_cmdcon({port_of(server), "--log", "log"}, "md\nbad\n\nlast\nnever\n", dir.path());
  server.finish();
  expect_run(r,
             banner + "Ok> a\nbOk> Syntax error\nOk> Ok> partial" +
                 "Exception - Could not read from socket.\n\n",
             1);
  // The log holds the bytes as received on every system, so its lines end in a bare line feed.
  EXPECT_EQ(dir.read_bytes("log"),
            "earlier\n> md\na\nb\0cOk\n> bad\nSyntax error\n> last\npartial\n"
            "! Could not read from socket.\n"s);
}

// An answer that ends without a line feed, as the last of a run, still ends its line in the log.
TEST(Protocols, TheLogEndsTheLineOfTheLastAnswer) {
  TempDir dir;
  ScriptedListener server;
  server.expect("md").send("1O").send("k");
  server.start();
  expect_run(run_cmdcon({"--log", "log", "-c", "md", port_of(server)}, "", dir.path()), "1\n", 0);
  server.finish();
  EXPECT_EQ(dir.read_bytes("log"), "> md\n1Ok\n");
}

TEST(Protocols, TimeStampsBeginEveryLineOfTheLogInOrder) {
  TempDir dir;
  ScriptedListener server;
  server.expect("md").send("one\ntwo\n").send("threeOk");
  server.start();
  const ProcessResult r =
      run_cmdcon({"--timestamps", "--log=log", "-q", "-c", "md", port_of(server)}, "", dir.path());
  server.finish();
  expect_run(r, "one\ntwo\nthree\n", 0);
  const std::regex stamp("(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d{4}) (.*)");
  std::istringstream log(dir.read_bytes("log"));
  std::vector<std::string> texts;
  std::string previous;
  for (std::string line; std::getline(log, line);) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, stamp)) << line;
    EXPECT_LE(previous, parts[1].str());
    previous = parts[1];
    texts.push_back(parts[2]);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"> md", "one", "two", "threeOk"}));
}

TEST(Protocols, RepeatedCommandsRunRoundAfterRound) {
  ScriptedListener server;
  for (int round = 1; round <= 3; ++round) {
    server.expect("a").send(std::to_string(round) + "a\nOk").expect("b").send("b\nOk");
  }
  server.start();
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult r =
      run_cmdcon({"-c", "a", "-c", "b", "--repeat", "3", "--interval", "0.2", port_of(server)});
  const auto took = std::chrono::steady_clock::now() - start;
  server.finish();
  expect_run(r, "1a\nb\n2a\nb\n3a\nb\n", 0);
  EXPECT_GE(took, std::chrono::milliseconds(400)) << "two pauses of the interval between rounds";
}

TEST(Protocols, AFailureInARoundEndsTheRepeatsWithItsStatus) {
  ScriptedListener server;
  // A lost connection, which needs no clock: a sub-second time-out here failed on a busy machine
  // before the first round was answered. How time-outs end a round is the session's to test.
  server.expect("a").send("1Ok").expect("a").send("late").close();
  server.start();
  const ProcessResult r =
      run_cmdcon({"-c", "a", "--repeat", "0", "--interval=0.01", "-t", "30", port_of(server)});
  server.finish();
  expect_run(r, "1\nlate", 1);
  EXPECT_EQ(r.err, "Exception - Could not read from socket.\n");
}

}  // namespace

namespace {

// The greeting is read before the first prompt, its last line its end, and shows after the
// banner; every prompt the client prints itself is then "> ".
TEST(Protocols, AGreetingIsReadFirst) {
  ScriptedListener server;
  server.send("OK MPD 0.23.5\n").expect("ping\n").send("OK\n");
  server.start();
  const ProcessResult r = run_cmdcon(
      {"--greeting", "--eol", "lf", "--end-line", "^OK( MPD |$)", port_of(server)}, "ping\n");
  server.finish();
  // The reference server's banner would mislead here: the server speaks for itself.
  expect_run(r, "OK MPD 0.23.5\n> OK\n> \n", 0);
}

// The lines of a reply that arrive each in a receive of their own, the last one cut, end the
// answer at its last line; the ">" of a command is sent.
TEST(Protocols, AReplyOfSeveralLinesEndsAtItsLast) {
  ScriptedListener server;
  server.send("220 localh").send("ost\r\n").expect("EHLO a\r\n");
  server.send("250-a\r\n").send("250-b\r\n").send("250 ").send("c\r").send("\n");
  server.expect("MAIL FROM:<a@b>\r\n").send("250 OK\r\n").expect("DATA\r\n").send("554 No\r\n");
  server.start();
  const ProcessResult r = run_cmdcon({"--profile", "smtp", "-c", "EHLO a", "-c", "MAIL FROM:<a@b>",
                                      "-c", "DATA", "-c", "QUIT", "-e", port_of(server)});
  server.finish();
  expect_run(r, "250-a\r\n250-b\r\n250 c\r\n250 OK\r\n554 No\r\n", 2);
}

// Telnet: the negotiation, cut in two, is answered and shows nowhere; the echo of the command,
// and the zero byte after it, are not shown again.
TEST(Protocols, TelnetNegotiatesAndLeavesOutTheEcho) {
  ScriptedListener server;
  server.send("\xff\xfb").send("\x01hello\r\n> ").expect("\xff\xfd\x01").expect("x\r\n");
  server.send("x\r"s).send("\n"s + '\0' + "done\r\n> ");
  server.start();
  const ProcessResult r =
      run_cmdcon({"--telnet", "--greeting", "--end", "\\r\\n> ", "-q", "-c", "x", port_of(server)});
  server.finish();
  expect_run(r, "done\n", 0);
}

TEST(Protocols, ZeroBytesAreKeptOnlyWithBinary) {
  for (const bool binary : {false, true}) {
    ScriptedListener server;
    server.expect("get\x1a").send("a\0b"s).send("Ok");
    server.start();
    std::vector<std::string> args{"--eol", "\\x1a", "-q", "-c", "get", port_of(server)};
    if (binary) {
      args.push_back("--binary");
    }
    const ProcessResult r = run_cmdcon(args);
    server.finish();
    expect_run(r, binary ? "a\0b\n"s : "a\n"s, 0);
  }
}

}  // namespace

// With an option that frames the answers, the output is the same however the network cuts the
// server's bytes: a greeting and two answers sent at once end each at its own end line, the
// second waits for its command, and a zero byte alone is left out. Console, quiet output and
// JSON alike, direct and through the splitting proxies.
TEST(Protocols, FramedAnswersAreTheSameHoweverTheBytesAreCut) {
  const ReplyingServer server({{"a", "x\nOK\ny\nOK\n"}, {"c", "z\0w\nOK\n"s}}, "hello\nOK\n");
  const struct {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{}, "hello\nOK\n> x\nOK\n> y\nOK\n> zw\nOK\n> \n"},
      {{"-q"}, "x\nOK\ny\nOK\nzw\nOK\n"},
      {{"--json"},
       "{\"greeting\":true,\"answer\":\"hello\\nOK\\n\",\"end\":\"ok\",\"ms\":M,\"bytes\":9}\n"
       "{\"command\":\"a\",\"answer\":\"x\\nOK\\n\",\"end\":\"ok\",\"ms\":M,\"bytes\":5}\n"
       "{\"command\":\"b\",\"answer\":\"y\\nOK\\n\",\"end\":\"ok\",\"ms\":M,\"bytes\":5}\n"
       "{\"command\":\"c\",\"answer\":\"zw\\nOK\\n\",\"end\":\"ok\",\"ms\":M,\"bytes\":6}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const bool json = c.options == std::vector<std::string>{"--json"};
    const ProcessResult r = run_split_three_ways(server.port(), [&](int port) {
      std::vector<std::string> args{"--greeting", "--end-line", "^OK$", "--eol", "lf"};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back(std::to_string(port));
      if (!json) {
        return run_cmdcon(args, "a\nb\nc\n");
      }
      ProcessOptions options;
      options.input = "a\nb\nc\n";
      ProcessResult run = run_cmdcon_bytes(args, options);  // JSON Lines are bytes everywhere
      run.out = std::regex_replace(run.out, std::regex("\"ms\":[0-9.]+"), "\"ms\":M");
      return run;
    });
    if (json) {
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(r.status, 0);
    } else {
      expect_run(r, c.out, 0);
    }
  }
}

// POP3's shapes: a status line alone, or with a block up to its line "." unless it is an error;
// QUIT's answer ends as the server closes, a normal end. The same through the splitting proxies.
TEST(Protocols, ShapesFrameEachCommandsAnswerAsItsProtocolDoes) {
  const ReplyingServer server({{"USER a", "+OK\r\n"},
                               {"LIST", "+OK 2 messages\r\n1 120\r\n2 80\r\n.\r\n"},
                               {"RETR 1", "+OK\r\n-ERR is no status here\r\n..\r\n.\r\n"},
                               {"RETR 9", "-ERR no such message\r\n"},
                               {"QUIT", "+OK bye\r\n"}},
                              "+OK ready\r\n", "QUIT");
  const std::vector<std::string> options{"--greeting", "--eol",        "lf",
                                         "--end-line", "^[+-]",        "--error-line",
                                         "^-ERR",      "--shape",      "block=^(LIST|RETR)",
                                         "--shape",    "closed=^QUIT", "-q"};
  const ProcessResult read = run_split_three_ways(server.port(), [&](int port) {
    std::vector<std::string> args = options;
    args.push_back(std::to_string(port));
    return run_cmdcon(args, "USER a\nLIST\nRETR 1\nQUIT\n");
  });
  expect_run(read,
             "+OK\r\n+OK 2 messages\r\n1 120\r\n2 80\r\n.\r\n+OK\r\n-ERR is no status "
             "here\r\n..\r\n.\r\n+OK bye\r\n",
             0);
  const ProcessResult missing = run_split_three_ways(server.port(), [&](int port) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-e", std::to_string(port)});
    return run_cmdcon(args, "RETR 9\nQUIT\n");
  });
  expect_run(missing, "-ERR no such message\r\n", 2);
}

// A line the server sends of its own accord is no answer's: shown as it comes, and in JSON an
// object of its own after the answer's, the same through the splitting proxies.
TEST(Protocols, EventLinesAreShownApartFromTheAnswers) {
  const std::map<std::string, std::string> replies{
      {"GETINFO version", "650 CIRC 1 BUILT\r\n250-version=0.4.7\r\n250 OK\r\n"},
      {"QUIT", "250 closing connection\r\n"}};
  const ReplyingServer server(replies);
  for (const bool json : {false, true}) {
    SCOPED_TRACE(json ? "--json" : "-q");
    const ProcessResult r = run_split_three_ways(server.port(), [&](int port) {
      std::vector<std::string> args{"--eol",
                                    "lf",
                                    "--end-line",
                                    "^\\d{3} ",
                                    "--event-line",
                                    "^650 ",
                                    "-c",
                                    "GETINFO version",
                                    "-c",
                                    "QUIT",
                                    json ? "--json" : "-q",
                                    std::to_string(port)};
      if (!json) {
        return run_cmdcon(args);
      }
      ProcessResult run = run_cmdcon_bytes(args);
      run.out = std::regex_replace(run.out, std::regex("\"ms\":[0-9.]+"), "\"ms\":M");
      return run;
    });
    if (json) {
      EXPECT_EQ(r.out,
                "{\"command\":\"GETINFO version\",\"answer\":\"250-version=0.4.7\\r\\n250 "
                "OK\\r\\n\",\"end\":\"ok\",\"ms\":M,\"bytes\":27}\n"
                "{\"event\":\"650 CIRC 1 BUILT\\r\\n\"}\n"
                "{\"command\":\"QUIT\",\"answer\":\"250 closing connection\\r\\n\",\"end\":\"ok\","
                "\"ms\":M,\"bytes\":24}\n");
      EXPECT_EQ(r.status, 0);
    } else {
      expect_run(r, "650 CIRC 1 BUILT\r\n250-version=0.4.7\r\n250 OK\r\n250 closing connection\r\n",
                 0);
    }
  }
}

// IMAP's tags: each command goes out behind one of cmdcon's, its answer ends with the line that
// begins with it, a literal is taken whole, and "NO" stops -e; the same through the proxies.
TEST(Protocols, TaggedAnswersEndAtTheirOwnTag) {
  const std::map<std::string, std::string> replies{
      {"a1 FETCH 1 BODY[]", "* 1 FETCH (BODY[] {12}\r\na1 OK fake\r\n)\r\na1 OK done\r\n"},
      {"a2 SELECT nope", "a2 NO no such box\r\n"}};
  const ReplyingServer server(replies, "* OK ready\r\n");
  const ProcessResult r = run_split_three_ways(server.port(), [&](int port) {
    return run_cmdcon({"--eol", "lf", "--greeting", "--end-line", "^\\* OK", "--shape", "tagged=^",
                       "--count-line", "-1=\\{\\d+\\}$", "-q", "-e", "-c", "FETCH 1 BODY[]", "-c",
                       "SELECT nope", "-c", "NOOP", std::to_string(port)});
  });
  expect_run(r, "* 1 FETCH (BODY[] {12}\r\na1 OK fake\r\n)\r\na1 OK done\r\na2 NO no such box\r\n",
             2);
}

// A control protocol that wants a fixed prefix before every command: it goes in the same send,
// and the log has the command as sent.
TEST(Protocols, ACommandPrefixGoesBeforeEveryCommand) {
  TempDir dir;
  ScriptedListener server;
  server.expect("UBCT1 status\n").send("ok 1\n").expect("UBCT1 stop\n").send("ok 2\n");
  server.start();
  const ProcessResult r =
      run_cmdcon({"--eol=lf", "--end-line", "^ok", "--command-prefix", "UBCT1 ", "-q", "--log",
                  "log", "-c", "status", "-c", "stop", port_of(server)},
                 "", dir.path());
  server.finish();
  expect_run(r, "ok 1\nok 2\n", 0);
  EXPECT_NE(dir.read("log").find("> UBCT1 status"), std::string::npos) << dir.read("log");
}

// A server that answers one command and closes: each command gets a connection of its own, and
// its answer ends with the close; a command the server closes on unanswered, where the answers
// end by a rule, ends the run as a lost connection ends one, and no later command runs.
TEST(Protocols, EachCommandOnAConnectionOfItsOwn) {
  const ReplyingServer server({{"status", "up 3 days\r\n"}, {"load", "0.5\r\n"}}, "220 ready\r\n",
                              "*");
  const ProcessResult r = run_split_three_ways(server.port(), [](int port) {
    ProcessResult run = run_cmdcon_bytes({"--connection-per-command", "--greeting", "--end-line",
                                          "^220 ", "--shape", "closed=^", "--eol", "lf", "--json",
                                          "-c", "status", "-c", "load", std::to_string(port)});
    run.out = std::regex_replace(run.out, std::regex("\"ms\":[0-9.]+"), "\"ms\":M");
    return run;
  });
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string greeting =
      "{\"greeting\":true,\"answer\":\"220 ready\\r\\n\",\"end\":\"ok\",\"ms\":M,\"bytes\":11}\n";
  EXPECT_EQ(r.out,
            greeting +
                "{\"command\":\"status\",\"shape\":\"closed\",\"answer\":\"up 3 "
                "days\\r\\n\",\"end\":\"ok\",\"ms\":M,\"bytes\":11}\n" +
                greeting +
                "{\"command\":\"load\",\"shape\":\"closed\",\"answer\":\"0.5\\r\\n\",\"end\":"
                "\"ok\",\"ms\":M,\"bytes\":5}\n");
  const ProcessResult lost = run_cmdcon(
      {"--connection-per-command", "--greeting", "--end-line", "^(220 |up |0\\.)", "--eol", "lf",
       "-q", "-c", "status", "-c", "unknown", "-c", "load", std::to_string(server.port())});
  EXPECT_EQ(lost.status, 1);
  EXPECT_EQ(lost.out, "up 3 days\r\n");
  EXPECT_EQ(lost.err, "Exception - Could not read from socket.\n");
}

// The device console's rules of a script, in one run: a warning is no error though it has an
// error's form, so -e runs on past it; a oneline answer is the next line; a stream ends at its
// time limit, well; and "quit" goes to the server, whose close ends the run well.
TEST(Protocols, WarningsOneLineAnswersStreamsAndASentQuit) {
  ScriptedListener server;
  server.expect("set a\n").send("% Warning: kept\n> ");
  server.expect("get a\n").send("a = 1\n");
  server.expect("watch\n").send("tick 1\ntick 2\n");
  server.expect("quit\n").send("bye\n").close();
  server.start();
  const ProcessResult r = run_cmdcon({"--prompt",
                                      "^> $",
                                      "--eol",
                                      "lf",
                                      "--error-match",
                                      "^%",
                                      "--warning-match",
                                      "^% Warning",
                                      "--shape",
                                      "oneline=^get ",
                                      "--shape",
                                      "stream=^watch$",
                                      "--shape",
                                      "closed=^quit$",
                                      "--send-quit",
                                      "-t",
                                      "1",
                                      "-e",
                                      "-q",
                                      "-c",
                                      "set a",
                                      "-c",
                                      "get a",
                                      "-c",
                                      "watch",
                                      "-c",
                                      "quit",
                                      port_of(server)});
  server.finish();
  expect_run(r, "% Warning: kept\na = 1\ntick 1\ntick 2\nbye\n", 0);
}

// IMAP's APPEND: the literal goes out once the server's "+ " asks for it, and the answer goes on
// to its tagged line; in JSON the two parts are two objects of the one command.
TEST(Protocols, AContinuationAsksForTheCommandsData) {
  const std::map<std::string, std::string> replies{
      {"a1 APPEND INBOX {11}", "+ Ready for literal data\r\n"},
      {"Hello World", "a1 OK APPEND completed\r\n"}};
  const ReplyingServer server(replies);
  const ProcessResult r = run_split_three_ways(server.port(), [&](int port) {
    ProcessOptions options;
    options.input = "APPEND INBOX {11}\nHello World\n";
    ProcessResult run =
        run_cmdcon_bytes({"--eol", "lf", "--shape", "tagged=^", "--data-after", "^\\+ ",
                          "--data-count", "-1=\\{\\d+\\}$", "--json", std::to_string(port)},
                         options);
    run.out = std::regex_replace(run.out, std::regex("\"ms\":[0-9.]+"), "\"ms\":M");
    return run;
  });
  EXPECT_EQ(r.out,
            "{\"command\":\"a1 APPEND INBOX {11}\",\"shape\":\"tagged\",\"answer\":\"+ Ready for "
            "literal data\\r\\n\",\"end\":\"ok\",\"ms\":M,\"bytes\":26}\n"
            "{\"command\":\"a1 APPEND INBOX {11}\",\"shape\":\"tagged\",\"answer\":\"a1 OK APPEND "
            "completed\\r\\n\",\"end\":"
            "\"ok\",\"ms\":M,\"bytes\":24}\n");
  EXPECT_EQ(r.status, 0);
}

// Bodies counted in bytes, as beanstalkd and mpd send them: a header that is an end line too
// (beanstalkd's RESERVED) ends the answer after its body, and mpd's binary chunk may hold an OK
// line before the answer's own; however the network cuts them.
TEST(Protocols, CountedBodiesOfBeanstalkdAndMpd) {
  const std::map<std::string, std::string> replies{
      {"reserve", "RESERVED 7 9\r\nOK\r\nbody!\r\n"},
      {"stats-job 7", "OK 4\r\nid 7\r\n"},
      {"albumart x 0", "size: 6\nbinary: 6\nOK\nab\n\nOK\n"},
      {"ping", "OK\n"}};
  const ReplyingServer server(replies);
  const ProcessResult beanstalkd = run_split_three_ways(server.port(), [&](int port) {
    return run_cmdcon({"--eol", "lf", "--end-line", "^(RESERVED|OK|INSERTED|NOT_FOUND) ",
                       "--count-line", "-1=^(RESERVED|OK) ", "-q", "-c", "reserve", "-c",
                       "stats-job 7", std::to_string(port)});
  });
  expect_run(beanstalkd, "RESERVED 7 9\r\nOK\r\nbody!\r\nOK 4\r\nid 7\r\n", 0);
  const ProcessResult mpd = run_split_three_ways(server.port(), [&](int port) {
    return run_cmdcon({"--eol", "lf", "--end-line", "^OK( MPD |$)", "--error-line", "^ACK ",
                       "--count-line", "2=^binary: ", "--binary", "-q", "-c", "albumart x 0", "-c",
                       "ping", std::to_string(port)});
  });
  expect_run(mpd, "size: 6\nbinary: 6\nOK\nab\n\nOK\nOK\n", 0);
}
