#include "client/process/process_signals.h"

#include <gtest/gtest.h>

#include <csignal>

#include "net/client_socket.h"
#include "tests/support/scripted_listener.h"

namespace {

// A stop signal that comes after the loop last looked for one and before it waits, as while it
// writes out what it received, must end that wait at once: it is held back until the wait, which
// it then cuts short.
TEST(StopSignals, OneThatComesJustBeforeAWaitEndsTheWait) {
  ScriptedListener server;  // sends nothing
  server.start();
  {
    ClientSocket socket("127.0.0.1", server.port());
    ProcessStopSignals signals;
    signals.hold();
    std::raise(SIGTERM);
    EXPECT_EQ(socket.wait_for_data(std::chrono::seconds(10)), net::Waited::interrupted);
    EXPECT_EQ(signals.held(), SIGTERM);
    EXPECT_EQ(signals.release(), SIGTERM);
  }
  server.finish();
}

// Between answers a stop signal acts at once, as usual: nothing is held back any more.
TEST(StopSignals, ReleasedTheyAreNoLongerHeldBack) {
  ProcessStopSignals signals;
  signals.hold();
  EXPECT_EQ(signals.release(), 0);
  sigset_t blocked;
  sigprocmask(SIG_BLOCK, nullptr, &blocked);
  EXPECT_FALSE(sigismember(&blocked, SIGTERM));
  EXPECT_FALSE(sigismember(&blocked, SIGINT));
  EXPECT_FALSE(sigismember(&blocked, SIGHUP));
}

}  // namespace
