// The client's command line, start-up and connection, through the real binary.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/client_under_test.h"
#include "tests/support/scripted_listener.h"
#include "tests/support/socket_io.h"

namespace {

// The usage line alone on standard output, and where to look next on standard error.
TEST(Startup, NoArgumentsPrintsUsage) {
  const ProcessResult r = run_cmdcon({});
  expect_run(r, "usage: " + client_invocation_name() + " [hostname] port#\n", 1);
  EXPECT_EQ(r.err, "Try 'cmdcon --help'.\n");
}

// Each argument list holds nothing the client takes as a port: an address alone, a name with an
// address, eleven digits, and a number with a sign.
TEST(Startup, NoPortTextPrintsThePortMessage) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"127.0.0.3"}, {"localhost", "127.0.0.3"}, {"99999999999"}, {"+81"}}) {
    expect_run(run_cmdcon(args), client_invocation_name() + ": must specifiy valid port number\n",
               1);
  }
}

// A listener is running on the port passed, so the failure has to come from the host text and not
// from a refused connection.
TEST(Startup, ARejectedHostFailsBeforeAnyConnection) {
  ScriptedListener server;
  server.expect_no_connection().start();
  const std::string port = std::to_string(server.port());
  for (const std::string host : {"LOCALHOST", "cmdcon.invalid", "127.0.0.01"}) {
    SCOPED_TRACE(host);
    expect_run(run_cmdcon({host, port}, "quit\n"),
               banner + "Exception was caught:Could not bind to port.\n\n", 1);
  }
  server.finish();
}

TEST(Startup, NothingListeningIsReported) {
  const UnusedPort unused;
  const ProcessResult r = run_cmdcon({std::to_string(unused.port())});
  expect_run(r, banner + "Exception was caught:Could not bind to port.\n\n", 1);
  // The connect failure belongs on standard output, after the banner, so standard error must stay
  // empty.
  EXPECT_EQ(r.err, "");
}

// The listener binds to address alone, so a case passes only if args lead the client there.
struct Connect {
  std::string address;
  std::vector<std::string> args;  // "P" stands for the listener's port
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Connect.
// The quotes keep an empty argument visible.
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
    // "W" is the port plus 65536: 40000 becomes 105536, whose low sixteen bits are 40000 again,
    // and the client must still reach the listener.
    args.push_back(a == "P"   ? std::to_string(server.port())
                   : a == "W" ? std::to_string(server.port() + 65536)
                              : a);
  }
  expect_run(run_cmdcon(args, "quit\n"), banner + "Ok> \n", 0);
  EXPECT_EQ(server.finish(), "");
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
