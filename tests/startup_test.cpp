// The client's command line, start-up and connection, through the real binary.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/client_run.h"
#include "tests/support/scripted_listener.h"

namespace {

int free_port() {
  ScriptedListener gone;  // closed again as it leaves
  return gone.port();
}

TEST(Startup, NoArgumentsPrintsUsage) {
  const ProcessResult r = run_client({});
  EXPECT_EQ(r.out, "usage: " + client_invocation_name() + " [hostname] port#\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

TEST(Startup, NoPortTextPrintsThePortMessage) {
  // One host, two hosts, a number with too many digits and one with a sign: none of these holds a
  // port the client accepts.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"127.0.0.3"}, {"localhost", "127.0.0.3"}, {"99999999999"}, {"+81"}}) {
    const ProcessResult r = run_client(args);
    EXPECT_EQ(r.out, client_invocation_name() + ": must specifiy valid port number\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(Startup, ARejectedHostFailsBeforeAnyConnection) {
  // A listener waits on the very port, so the failures below come from the host names and not from
  // a refused connection.
  ScriptedListener server;
  server.start();
  const std::string port = std::to_string(server.port());
  for (const std::string host : {"LOCALHOST", "cmdcon.invalid", "127.0.0.01"}) {
    const ProcessResult r = run_client({host, port}, "quit\n");
    EXPECT_EQ(r.out, banner + "Exception was caught:Could not bind to port.\n\n") << host;
    EXPECT_EQ(r.status, 1);
  }
  const ProcessResult last = run_client({port}, "quit\n");  // lets the listener end
  EXPECT_EQ(last.status, 0);
  // Nothing came from the rejected runs, and the last one shows that the client handles `quit`
  // itself without sending it.
  EXPECT_EQ(server.received(), "");
}

TEST(Startup, NothingListeningIsReported) {
  const ProcessResult r = run_client({std::to_string(free_port())});
  EXPECT_EQ(r.out, banner + "Exception was caught:Could not bind to port.\n\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// `address` is where the listener waits, and so where the client must arrive. The argument "W"
// stands for the listener's port plus 65536.
struct Connect {
  std::string address;
  std::vector<std::string> args;  // "P" stands for the listener's port
};

// GoogleTest finds this by its name and prints a failing case with it. The quotes keep an empty
// argument visible.
void PrintTo(const Connect& c, std::ostream* os) {
  for (const auto& a : c.args) {
    *os << '"' << a << "\" ";
  }
}

class Connects : public testing::TestWithParam<Connect> {};

TEST_P(Connects, ToTheNamedHostAndPort) {
  ScriptedListener server(GetParam().address);
  server.start();
  std::vector<std::string> args;
  for (const auto& a : GetParam().args) {
    // The client keeps the low 16 bits of the number: for a listener on port 40000, "W" becomes
    // 105536 and must still lead to 40000.
    args.push_back(a == "P"   ? std::to_string(server.port())
                   : a == "W" ? std::to_string(server.port() + 65536)
                              : a);
  }
  const ProcessResult r = run_client(args, "quit\n");
  EXPECT_EQ(r.out, banner + "Ok> \n");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(server.connected());
  EXPECT_EQ(server.received(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Connects,
    testing::Values(Connect{"127.0.0.1", {"P"}}, Connect{"127.0.0.1", {"localhost", "P"}},
                    Connect{"127.0.0.2", {"127.0.0.2", "P"}},
                    Connect{"127.0.0.2", {"P", "127.0.0.2"}},
                    Connect{"127.0.0.2", {"127.0.0.2", "P", "x", "y"}},
                    Connect{"127.0.0.1", {"1", "P"}}, Connect{"127.0.0.1", {"", "P"}},
                    Connect{"127.0.0.1", {"W"}}, Connect{"127.0.0.2", {"127.0.0.2 extra", "P"}},
                    Connect{"127.0.0.9", {"127.0.0.09", "P"}}));

}  // namespace
