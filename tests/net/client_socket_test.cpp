#include "net/client_socket.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/scripted_listener.h"
#include "tests/support/socket_io.h"

namespace {

int open_descriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) {
    ++count;
  }
  closedir(dir);
  return count;
}

std::string failure_of(const std::function<void()>& action) {
  try {
    action();
  } catch (const SocketException& e) {
    return e.description();
  }
  return "no exception";
}

TEST(ClientSocket, DeliversChunksOfAtMostMaxRecvBytes) {
  ScriptedListener server;
  server.send(std::string(600, 'x'));
  server.start();
  {
    ClientSocket client("127.0.0.1", server.port());
    server.wait_until_played();
    std::string chunk;
    client.read(chunk);
    EXPECT_EQ(chunk, std::string(MAX_RECV, 'x'));
    client.read(chunk);
    EXPECT_EQ(chunk, std::string(100, 'x'));
  }
  server.finish();
}

TEST(ClientSocket, AChunkIsReadAsTextToItsFirstZeroByteOrReceivedWholeWithoutWaiting) {
  ScriptedListener server;
  server.send(std::string("ab\0cd", 5)).send(std::string("\0ef", 3));
  server.start();
  {
    ClientSocket client("localhost", server.port());
    std::string chunk = "previous";
    client.read(chunk);
    EXPECT_EQ(chunk, "ab");
    ASSERT_EQ(client.wait_for_data(std::nullopt), net::Waited::ready);
    ASSERT_TRUE(client.receive_arrived(chunk));
    EXPECT_EQ(chunk, std::string("\0ef", 3));
    EXPECT_FALSE(client.receive_arrived(chunk));
    EXPECT_EQ(chunk, "");
  }
  server.finish();
  EXPECT_EQ(chunk_text(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(chunk_text("abc"), "abc");
}

TEST(ClientSocket, AClosedConnectionFailsEveryReadSilently) {
  ScriptedListener server;
  server.close();
  server.start();
  ClientSocket client("127.0.0.1", server.port());
  testing::internal::CaptureStdout();
  std::string chunk = "previous";
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(failure_of([&] { client.read(chunk); }), "Could not read from socket.");
    EXPECT_EQ(chunk, "");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  server.finish();
}

// The socket layer gives the error number; the status line is made from it above, and goes out
// with the session's other output: nothing is printed here.
TEST(ClientSocket, AReceiveErrorFailsWithTheNumberOfItsStatusLine) {
  ScriptedListener server;
  server.expect("x").reset();
  server.start();
  ClientSocket client("127.0.0.1", server.port());
  client.write("x");
  server.finish();
  testing::internal::CaptureStdout();
  std::string chunk = "previous";
  int error = 0;
  try {
    client.read(chunk);
  } catch (const ConnectionFailed& failed) {
    EXPECT_EQ(failed.description(), "Could not read from socket.");
    error = failed.error();
  }
  EXPECT_EQ(chunk, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(receive_status_line(error),
            "status == -1  errno == " + std::to_string(ECONNRESET) + " in Socket::recv\n");
}

// Small sends are never held back for the acknowledgement of the one before.
TEST(ClientSocket, SendsAtOnceWithoutWaitingForAcknowledgements) {
  ScriptedListener server;
  server.start();
  ClientSocket client("127.0.0.1", server.port());
  int no_delay = 0;
  net::option_length length = sizeof no_delay;
  ASSERT_EQ(getsockopt(client.native_handle(), IPPROTO_TCP, TCP_NODELAY,
                       reinterpret_cast<char*>(&no_delay), &length),
            0);
  EXPECT_NE(no_delay, 0);
  server.finish();
}

TEST(ClientSocket, WritesTextWholeAndEmptyTextSucceeds) {
  ScriptedListener server;
  const std::string big(300000, 'c');
  server.expect(big + "help");
  server.start();
  {
    ClientSocket client("127.0.0.1", server.port());
    client.write("").write(big).write("help");
  }
  server.finish();
}

TEST(ClientSocket, WrapsThePortToSixteenBits) {
  ScriptedListener server("127.0.0.2");
  server.start();
  { ClientSocket client("127.0.0.2", server.port() + 65536); }
  server.finish();
}

TEST(ClientSocket, ARejectedHostMakesNoConnectionAndLeaksNothing) {
  ScriptedListener server;
  server.expect_no_connection().start();
  const int before = open_descriptors();
  for (const char* host : {"LOCALHOST", "example.com", "127.0.0.01"}) {
    EXPECT_EQ(failure_of([&] { ClientSocket client(host, server.port()); }),
              "Could not bind to port.");
  }
  EXPECT_EQ(open_descriptors(), before);
  server.finish();
}

TEST(ClientSocket, NothingListeningFailsAndClosesTheHandle) {
  const UnusedPort unused;
  const int before = open_descriptors();
  EXPECT_EQ(failure_of([&] { ClientSocket client("127.0.0.1", unused.port()); }),
            "Could not bind to port.");
  EXPECT_EQ(open_descriptors(), before);
}

// Looks at a connection begun in the background until it is made, for about ten seconds at most.
bool made_in_time(ClientSocket& client) {
  for (int looks = 0; looks < 10000; ++looks) {
    if (client.connected()) {
      return true;
    }
    usleep(1000);
  }
  return false;
}

// The reason the connection was refused for; 0 when it was not.
int refusal(const std::function<void()>& connect) {
  try {
    connect();
  } catch (const ConnectFailed& failure) {
    return failure.error();
  }
  return 0;
}

// A connection begun in the background is refused with its reason, and never taken for one made,
// whether the refusal comes at once (nothing listens) or later (a listener whose full queue
// dropped the request goes away before it is sent again); one to a listener is made.
TEST(ClientSocket, ABackgroundConnectIsMadeOrRefusedWithItsReason) {
  net::Address loopback;
  loopback.bytes = {127, 0, 0, 1};
  const UnusedPort unused;
  EXPECT_EQ(refusal([&] {
              ClientSocket client(loopback, unused.port(), ClientSocket::InBackground{});
              EXPECT_FALSE(made_in_time(client)) << "a refusal taken for a connection";
            }),
            ECONNREFUSED);
  EXPECT_EQ(refusal([&] {
              auto full = std::make_unique<FullListener>();
              ClientSocket client(loopback, full->port(), ClientSocket::InBackground{});
              EXPECT_FALSE(client.connected());
              full.reset();
              EXPECT_FALSE(made_in_time(client)) << "a later refusal taken for a connection";
            }),
            ECONNREFUSED);
  ScriptedListener server;
  server.start();
  ClientSocket client(loopback, server.port(), ClientSocket::InBackground{});
  EXPECT_TRUE(made_in_time(client));
}

// A limit that passes is a value the caller words: a connect not made in time is a ConnectFailed
// that says it timed out, and a wait for data says it timed out. The socket layer has no words
// for either, since only the caller knows the limit as the user wrote it.
TEST(ClientSocket, ALimitThatPassesIsSaidAsAValue) {
  net::Address loopback;
  loopback.bytes = {127, 0, 0, 1};
  const FullListener full;
  try {
    ClientSocket client(loopback, full.port(), std::chrono::milliseconds(50));
    ADD_FAILURE() << "a connect to a full queue was made";
  } catch (const ConnectFailed& failed) {
    EXPECT_TRUE(failed.timed_out());
  }
  ScriptedListener server;
  server.start();
  ClientSocket client(loopback, server.port(), std::nullopt);
  EXPECT_EQ(client.wait_for_data(std::chrono::milliseconds(50)), net::Waited::timed_out);
}

TEST(ClientSocket, NoSocketToBeHadClosesNothing) {
  // The same failed construction once while descriptors are plenty: the sanitizers' own
  // first look at a type needs a descriptor of its own.
  failure_of([] { ClientSocket client("not an address", 1); });
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  std::vector<int> filler;
  rlimit low = saved;
  low.rlim_cur = 64;
  setrlimit(RLIMIT_NOFILE, &low);
  for (int fd; (fd = dup(0)) >= 0;) {
    filler.push_back(fd);
  }
  const std::string failure = failure_of([] { ClientSocket client("127.0.0.1", 1); });
  int still_open = 0;
  for (int fd : filler) {
    still_open += fcntl(fd, F_GETFD) != -1;
    close(fd);
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(failure, "Could not create client socket.");
  EXPECT_EQ(still_open, static_cast<int>(filler.size()));
}

TEST(SocketException, DescriptionIsACopy) {
  const SocketException e("Could not write to socket.");
  std::string copy = e.description();
  copy[0] = 'X';
  EXPECT_EQ(e.description(), "Could not write to socket.");
  const SocketException copied = e;
  EXPECT_EQ(copied.description(), "Could not write to socket.");
}

}  // namespace
