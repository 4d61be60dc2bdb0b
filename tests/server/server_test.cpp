// The reference server through its real binary, with the client and with raw connections.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/client_under_test.h"
#include "tests/support/server_process.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(Server, AnnouncesWhereItListens) {
  ServerProcess server;
  EXPECT_EQ(server.announcement(),
            "cmdcon-server listening on 127.0.0.1:" + std::to_string(server.port()) + "\n");
  ServerProcess other({"--bind", "127.0.0.2"});
  RawClient client(other.port(), "127.0.0.2");
  EXPECT_EQ(client.ask("eval 1"), "0x1\nOk");
}

TEST(Server, RefusesABadCommandLine) {
  // No port at all, a port above 65535, a bound of zero clients and an address that cannot be
  // parsed. Each must end with status 1, the message on standard error and nothing on standard
  // output.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"70000"}, {"--max-clients", "0", "0"}, {"--bind", "nowhere", "0"}}) {
    std::vector<std::string> argv{server_path()};
    argv.insert(argv.end(), args.begin(), args.end());
    const ProcessResult r = run_process(argv);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("cmdcon-server: "), std::string::npos);
  }
}

TEST(Server, HelpAndVersion) {
  for (const char* help : {"--help", "-h"}) {
    const ProcessResult r = run_process({server_path(), help});
    // rfind with position 0 looks for the text at the very start only: it yields 0 if the output
    // begins with it and npos otherwise.
    EXPECT_EQ(r.out.rfind("usage: cmdcon-server [--bind ADDRESS]", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("--idle-timeout S"), std::string::npos);
    EXPECT_EQ(r.status, 0);
  }
  const ProcessResult r = run_process({server_path(), "--version"});
  EXPECT_EQ(r.out.rfind("cmdcon-server ", 0), 0u);
  EXPECT_EQ(r.status, 0);
}

TEST(Server, RefusesAPortInUse) {
  ServerProcess first;
  // `first` lives to the end of the test, so its port is still taken while the second server tries
  // it.
  const ProcessResult r = run_process({server_path(), std::to_string(first.port())});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("cannot listen on 127.0.0.1:"), std::string::npos);
}

TEST(ServerWithClient, ASession) {
  ServerProcess server;
  TempDir dir;
  // The answers by hand: 6*7 is 42, or 0x2a; (42 + 20) << 1 is 124, or 0x7c; 0FFh is 255, eight
  // ones in radix 2. `mw` prints nothing, and neither does the `md` whose answer goes to the file,
  // so their prompts stand next to each other.
  const ProcessResult r =
      run_cmdcon({std::to_string(server.port())},
                 "eval 6*7\neval (0x2a + 14h) << 1\nradix 2\neval 0FFh\nradix 10\nmw 0 1 2 3\n"
                 "md 0 3\nmd 0 4 > dump\nbogus\neval 1/0\nquit\n",
                 dir.path());
  expect_run(r,
             banner +
                 "Ok> 0x2a\nOk> 0x7c\nOk> radix 2\nOk> 0b11111111\nOk> radix 10\n"
                 "Ok> Ok>     0:   1   2   3\nOk> Ok> Syntax error\nOk> "
                 "Error: division by zero\nOk> \n",
             0);
  // The fourth value was not written by `mw`, so it shows that memory starts as zero. The file
  // gets the answer without its closing Ok.
  EXPECT_EQ(dir.read("dump"), "    0:   1   2   3   0\n");
}

TEST(Server, HelpListsTheCommands) {
  ServerProcess server;
  // The line feed put in front lets the first line match like the others. Each word is looked for
  // with a line feed before it and a space after it, so a mention inside a description does not
  // count.
  const std::string help = "\n" + RawClient(server.port()).ask("help");
  for (const char* word : {"help", "radix", "eval", "md", "mw", "fill", "info", "terminate"}) {
    EXPECT_NE(help.find(std::string("\n") + word + " "), std::string::npos) << word;
  }
}

TEST(ServerWithClient, AWholeMemoryDumpArrivesWholeOnTheConsoleAndInAFile) {
  ServerProcess server;
  TempDir dir;
  const std::string expected = RawClient(server.port()).ask("md 0 65536");
  // Without this check a short or empty answer could pass the comparisons below. Each of the 65536
  // values takes five characters with its space, 327680 before any addresses.
  ASSERT_GT(expected.size(), 300000u);
  const ProcessResult r = run_cmdcon({std::to_string(server.port())},
                                     "radix 16\nmd 0 65536\nmd 0 65536 > all\nquit\n", dir.path());
  expect_run(r, banner + "Ok> radix 16\nOk> " + expected + "> Ok> \n", 0);
  // `expected` ends in Ok, which the file lacks, so the last two characters are cut off. On the
  // console that same Ok and the "> " after it form the next prompt.
  EXPECT_EQ(dir.read("all"), expected.substr(0, expected.size() - 2));
}

TEST(Server, ClientsShareMemoryButNotTheRadix) {
  ServerProcess server;
  RawClient a(server.port());
  RawClient b(server.port());
  EXPECT_EQ(a.ask("radix 10"), "radix 10\nOk");
  EXPECT_EQ(a.ask("mw 100 42"), "Ok");
  // The address typed as 100 is decimal for both clients, since 0x0064 is 100: the radix changes
  // how numbers are printed, not how they are read.
  EXPECT_EQ(b.ask("md 100 1"), "0x0064: 0x2a\nOk");
  EXPECT_EQ(a.ask("md 100 1"), "  100:  42\nOk");
  EXPECT_NE(b.ask("info").find("clients 2\n"), std::string::npos);
}

TEST(ServerWithClient, TerminateAnswersThenStops) {
  ServerProcess server;
  RawClient bystander(server.port());
  const ProcessResult r = run_cmdcon({std::to_string(server.port())}, "terminate\nhelp\n");
  expect_run(r, banner + "Ok> cmdcon-server stopping\nOk> \n", 0);
  ASSERT_FALSE(HasFailure()) << "a server that was never told to stop would be waited for";
  EXPECT_EQ(server.wait_for_exit(), 0);
  EXPECT_TRUE(bystander.wait_for_close());
}

TEST(Server, StopsOnSigtermAndSigint) {
  // Each signal ends its server, so each gets a new one. The answered command proves that the
  // connection was accepted before the signal, not merely waiting in the listen queue.
  for (const int number : {SIGTERM, SIGINT}) {
    ServerProcess server;
    RawClient client(server.port());
    EXPECT_EQ(client.ask("eval 1"), "0x1\nOk");
    server.signal(number);
    EXPECT_EQ(server.wait_for_exit(), 0);
    EXPECT_TRUE(client.wait_for_close());
  }
}

TEST(Server, ConnectionsBeyondTheBoundAreClosed) {
  ServerProcess server({"--max-clients", "2"});
  RawClient a(server.port());
  RawClient b(server.port());
  // Both clients are answered before the third connects, so both places are surely taken by then.
  // The kernel completes the third connection, which is why the refusal shows as a close.
  EXPECT_EQ(a.ask("eval 1"), "0x1\nOk");
  EXPECT_EQ(b.ask("eval 2"), "0x2\nOk");
  RawClient c(server.port());
  EXPECT_TRUE(c.wait_for_close());
  EXPECT_EQ(a.ask("eval 3"), "0x3\nOk");
}

TEST(Server, ManyClientsAtOnceEachGetTheirOwnAnswers) {
  ServerProcess server({"--max-clients", "100"});
  constexpr int clients = 50;
  constexpr int commands = 200;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      RawClient client(server.port());
      // Without radix 10 the answers below would come in hexadecimal, so a failure here counts
      // once and ends the thread.
      if (client.ask("radix 10") != "radix 10\nOk") {
        ++wrong;
        return;
      }
      for (int n = 0; n < commands; ++n) {
        // No two clients send the same number, because n stays below 1000: client 3 sends 3000 to
        // 3199. An answer that went to the wrong connection is therefore noticed.
        const int value = i * 1000 + n;
        if (client.ask("eval " + std::to_string(value) + " + 0") !=
            std::to_string(value) + "\nOk") {
          ++wrong;
        }
      }
    });
  }
  // The threads use `server` and `wrong` by reference, so they must be joined before either goes
  // out of scope.
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(wrong.load(), 0);
}

class BadInput : public testing::TestWithParam<std::string> {};

// The names are chosen by position and must keep the order and number of the values in
// INSTANTIATE_TEST_SUITE_P below.
std::string bad_input_name(const testing::TestParamInfo<std::string>& info) {
  const char* const names[] = {"bytes_above_ascii", "a_zero_inside", "a_zero_alone",
                               "one_byte_too_long"};
  return names[info.index];
}

TEST_P(BadInput, IsAnsweredAndTheServerGoesOn) {
  ServerProcess server;
  {
    RawClient bad(server.port());
    bad.send(GetParam());
    // Only the last input, at 1048577 bytes, is over the limit of one mebibyte; the other three
    // are answered as syntax errors.
    EXPECT_EQ(bad.wait_for_answer(),
              GetParam().size() > 1024 * 1024 ? "Error: command too long\nOk" : "Syntax error");
  }
  EXPECT_EQ(RawClient(server.port()).ask("eval 2"), "0x2\nOk");
}

// The lengths are given because a string built from a bare literal would stop at its first zero
// byte.
INSTANTIATE_TEST_SUITE_P(Inputs, BadInput,
                         testing::Values(std::string("\x01\x02\xff\xfe", 4),
                                         std::string("eval\0 1", 7), std::string(1, '\0'),
                                         std::string(1024 * 1024 + 1, 'x')),
                         bad_input_name);

TEST(Server, SurvivesClientsThatLeaveOrNeverRead) {
  ServerProcess server;
  {
    RawClient leaver(server.port());
    // The block ends with the answer unread, so the server meets a closed connection while it
    // still has much to send.
    leaver.send("md 0 65536");
  }
  RawClient sluggard(server.port());
  const int small = 4096;
  // A small receive buffer fills early, which leaves most of the answer waiting on the server's
  // side while the other client must still be served.
  setsockopt(sluggard.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  for (int i = 0; i < 3; ++i) {
    RawClient reader(server.port());
    reader.send("radix 2");
    reader.wait_for_answer();
    sluggard.send("md 0 65536");
    // In radix 2 a line has 19 characters of address and colon, 16 values of 11 characters with
    // their spaces, and a line feed: 196. 4096 such lines and the final Ok make 802818.
    EXPECT_EQ(reader.ask("md 0 65536").size(), 802818u);
  }
  EXPECT_EQ(RawClient(server.port()).ask("eval 3"), "0x3\nOk");
}

}  // namespace
