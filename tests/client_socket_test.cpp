/*
 * Drives ClientSocket against listeners on the loopback addresses and checks the bytes that pass,
 * the failure texts and the descriptors left open. Most tests write the listener's script first,
 * then start it and connect a client. Failures arrive as SocketException, which failure_of turns
 * into a text to compare. The leak checks count descriptors through /proc, so they need a system
 * that has it.
 */
#include "net/client_socket.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/scripted_listener.h"

namespace {

using namespace std::chrono_literals;

// The count includes "." and ".." and the descriptor opendir itself holds. These are the same in
// each call, so only the difference between two counts means something.
int open_descriptors() {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  while (readdir(dir) != nullptr) {
    ++count;
  }
  closedir(dir);
  return count;
}

// Catches SocketException alone; another exception type goes on to googletest and fails the test
// there.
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
  server.send(std::string(600, 'x')).pause(400ms);
  server.start();
  ClientSocket client("127.0.0.1", server.port());
  // Gives all 600 bytes time to arrive, so that MAX_RECV cuts the first read and not the pace of
  // arrival. The 100 bytes left for the second read mean that MAX_RECV is 500.
  std::this_thread::sleep_for(200ms);
  std::string chunk;
  client.read(chunk);
  EXPECT_EQ(chunk, std::string(MAX_RECV, 'x'));
  client.read(chunk);
  EXPECT_EQ(chunk, std::string(100, 'x'));
}

TEST(ClientSocket, AChunkEndsAtItsFirstZeroByte) {
  ScriptedListener server;
  // The length is passed because a string built from the bare literal would stop at the zero byte
  // and hold only "ab".
  server.send(std::string("ab\0cd", 5));
  server.start();
  ClientSocket client("localhost", server.port());
  std::string chunk = "previous";
  client.read(chunk);
  EXPECT_EQ(chunk, "ab");
}

TEST(ClientSocket, AClosedConnectionFailsEveryReadSilently) {
  ScriptedListener server;
  server.close();
  server.start();
  ClientSocket client("127.0.0.1", server.port());
  testing::internal::CaptureStdout();
  std::string chunk = "previous";
  // The second read shows that the failure repeats, and that the chunk is emptied and does not
  // keep its old text.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(failure_of([&] { client.read(chunk); }), "Could not read from socket.");
    EXPECT_EQ(chunk, "");
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(ClientSocket, AReceiveErrorPrintsTheStatusLineThenFails) {
  ScriptedListener server;
  server.expect("x").reset();
  server.start();
  ClientSocket client("127.0.0.1", server.port());
  client.write("x");
  server.received();
  // Gives the reset time to reach the client before it reads.
  std::this_thread::sleep_for(50ms);
  testing::internal::CaptureStdout();
  std::string chunk = "previous";
  EXPECT_EQ(failure_of([&] { client.read(chunk); }), "Could not read from socket.");
  EXPECT_EQ(chunk, "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "status == -1  errno == " + std::to_string(ECONNRESET) + " in Socket::recv\n");
}

TEST(ClientSocket, WritesTextWholeAndEmptyTextSucceeds) {
  ScriptedListener server;
  // Large enough that one send may take only a part, so write has to go on with the rest before
  // "help" follows.
  const std::string big(300000, 'c');
  server.expect(big + "help");
  server.start();
  {
    ClientSocket client("127.0.0.1", server.port());
    client.write("").write(big).write("help");
  }
  EXPECT_EQ(server.received(), big + "help");
}

TEST(ClientSocket, WrapsThePortToSixteenBits) {
  ScriptedListener server("127.0.0.2");
  server.start();
  { ClientSocket client("127.0.0.2", server.port() + 65536); }
  // Adding 65536 leaves the low 16 bits alone: 40000 becomes 105536, which wraps back to 40000.
  EXPECT_TRUE(server.connected());
}

TEST(ClientSocket, ARejectedHostMakesNoConnectionAndLeaksNothing) {
  ScriptedListener server;
  server.start();
  // Counted with the listener already set up, so that its socket is in both counts.
  const int before = open_descriptors();
  for (const char* host : {"LOCALHOST", "example.com", "127.0.0.01"}) {
    EXPECT_EQ(failure_of([&] { ClientSocket client(host, server.port()); }),
              "Could not bind to port.");
  }
  EXPECT_EQ(open_descriptors(), before);
  { ClientSocket last("127.0.0.1", server.port()); }  // lets the listener end
  EXPECT_EQ(server.received(), "");
}

TEST(ClientSocket, NothingListeningFailsAndClosesTheHandle) {
  int port;
  {
    ScriptedListener closed_again;  // a port that was free a moment ago
    port = closed_again.port();
  }
  const int before = open_descriptors();
  EXPECT_EQ(failure_of([&] { ClientSocket client("127.0.0.1", port); }), "Could not bind to port.");
  EXPECT_EQ(open_descriptors(), before);
}

// Uses up the descriptors so that creating the socket itself fails, then checks that the
// constructor closed none that belong to others.
TEST(ClientSocket, NoSocketToBeHadClosesNothing) {
  // The same failed construction once while descriptors are plenty: the sanitizers' own
  // first look at a type needs a descriptor of its own.
  failure_of([] { ClientSocket client("not an address", 1); });
  rlimit saved;
  getrlimit(RLIMIT_NOFILE, &saved);
  std::vector<int> filler;
  rlimit low = saved;
  // Only the soft limit goes down, since raising a lowered hard limit again needs privileges.
  low.rlim_cur = 64;
  setrlimit(RLIMIT_NOFILE, &low);
  // dup takes the lowest free number, so once it fails for want of one below 64, socket() finds
  // none either.
  for (int fd; (fd = dup(0)) >= 0;) {
    filler.push_back(fd);
  }
  const std::string failure = failure_of([] { ClientSocket client("127.0.0.1", 1); });
  int still_open = 0;
  for (int fd : filler) {
    // F_GETFD fails on a closed descriptor, so a filler closed by the constructor would be missing
    // from the count.
    still_open += fcntl(fd, F_GETFD) != -1;
    close(fd);
  }
  setrlimit(RLIMIT_NOFILE, &saved);
  // Compared only after the fillers are closed and the limit is back, as reporting a failure may
  // need a descriptor.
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
