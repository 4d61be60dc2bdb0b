// One connection of the server on a real socket pair, turn by turn, with no event loop: what a
// turn answers and puts on the wire, and what becomes of a connection whose peer has gone.
#include "server/connection.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/socket_io.h"

namespace {

using Clock = ClientConnection::Clock;
using namespace std::chrono_literals;

// A connected pair on 127.0.0.1: the server's side for a ClientConnection, the client's for the
// test.
struct SocketPair {
  SocketPair() {
    const int listener = listen_on("127.0.0.1", 1);
    client = connect_to("127.0.0.1", local_port(listener));
    server = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    close(listener);
    // Room for a whole large answer, so that the socket is not what holds it back.
    const int room = 4 * 1024 * 1024;
    setsockopt(server, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    setsockopt(client, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  }
  ~SocketPair() {
    if (client >= 0) {
      close(client);
    }
  }
  SocketPair(const SocketPair&) = delete;
  SocketPair& operator=(const SocketPair&) = delete;

  // Everything the server's side has put on the wire so far, once it has arrived.
  std::string received() const {
    std::string bytes;
    char buffer[65536];
    while (wait_readable(client, 10ms)) {
      const ssize_t got = recv(client, buffer, sizeof buffer, MSG_DONTWAIT);
      if (got <= 0) {
        break;
      }
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  int server = -1;  // owned by the ClientConnection
  int client = -1;
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++count;
  }
  return count;
}

// A client that sends many small commands at once has a turn's worth answered, gathered into one
// send, and the rest waits for its next turn: the other connections have theirs meanwhile.
TEST(ServerConnection, ATurnAnswersItsBudgetOfCommandsInOneSend) {
  SocketPair pair;
  ClientConnection c(pair.server, 100ms, Clock::now());
  ServerState state;
  std::string commands;
  for (int i = 0; i < 3 * ClientConnection::commands_per_turn; ++i) {
    commands += "eval 1\n";
  }
  ASSERT_TRUE(send_all(pair.client, commands));
  ASSERT_TRUE(wait_readable(pair.server));
  c.read_ready(Clock::now());
  for (int turn = 0; turn < 3; ++turn) {
    c.take_turn(state, Clock::now());
    ASSERT_TRUE(wait_readable(pair.client));
    char buffer[65536];
    const ssize_t got = recv(pair.client, buffer, sizeof buffer, MSG_DONTWAIT);
    ASSERT_GT(got, 0);
    EXPECT_EQ(count_of(std::string(buffer, static_cast<std::size_t>(got)), "0x1\nOk"),
              static_cast<std::size_t>(ClientConnection::commands_per_turn))
        << "turn " << turn;
    EXPECT_TRUE(c.has_backlog() || turn == 2);
    EXPECT_FALSE(c.wants_input() && c.has_backlog());
  }
  c.take_turn(state, Clock::now());
  EXPECT_FALSE(c.has_backlog());
  EXPECT_TRUE(c.wants_input());
}

// A long answer goes out a few slices a turn, however much room the socket has.
TEST(ServerConnection, ATurnPutsAtMostItsSlicesOfADumpOnTheWire) {
  SocketPair pair;
  ClientConnection c(pair.server, 100ms, Clock::now());
  ServerState state;
  ASSERT_TRUE(send_all(pair.client, "radix 2\nmd 0 65536\n"));
  ASSERT_TRUE(wait_readable(pair.server));
  c.read_ready(Clock::now());
  c.take_turn(state, Clock::now());
  const std::string first = pair.received();
  const std::size_t lines = count_of(first, "\n");
  EXPECT_LE(lines, 1 + (ClientConnection::slices_per_turn + 1) * ClientConnection::lines_per_slice);
  EXPECT_GE(lines, ClientConnection::lines_per_slice);
  EXPECT_TRUE(c.owes());
  std::string all = first;
  for (int turn = 0; turn < 1000 && c.owes(); ++turn) {
    c.take_turn(state, Clock::now());
    all += pair.received();
  }
  EXPECT_EQ(count_of(all, "\n"), 1u + 65536 / 16);
  EXPECT_EQ(all.substr(all.size() - 2), "Ok");
}

// Once its send has failed, a connection whose peer has gone is closed at once: a read that
// then finds the end of the stream does not make it whole again.
TEST(ServerConnection, APeerThatResetsWhileOwedEndsTheConnection) {
  SocketPair pair;
  ClientConnection c(pair.server, 100ms, Clock::now());
  ServerState state;
  ASSERT_TRUE(send_all(pair.client, "radix 2\nmd 0 65536\nmd 0 65536\n"));
  ASSERT_TRUE(wait_readable(pair.server));
  c.read_ready(Clock::now());
  c.take_turn(state, Clock::now());
  ASSERT_TRUE(wait_readable(pair.client));
  close(pair.client);  // with unread bytes: a reset
  pair.client = -1;
  std::this_thread::sleep_for(10ms);
  for (int turn = 0; turn < 100 && !c.ended(300s, Clock::now()); ++turn) {
    c.take_turn(state, Clock::now());
    c.read_ready(Clock::now());
  }
  EXPECT_TRUE(c.ended(300s, Clock::now()));
}

// A client that takes none of what it is owed for the idle time is closed, as a silent one is,
// however much room its socket still finds.
TEST(ServerConnection, AClientThatTakesNothingForTheIdleTimeEnds) {
  SocketPair pair;
  const int small = 4096;
  setsockopt(pair.server, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(pair.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  const Clock::time_point start = Clock::now();
  ClientConnection c(pair.server, 100ms, start);
  ServerState state;
  ASSERT_TRUE(send_all(pair.client, "radix 2\nmd 0 65536\n"));
  ASSERT_TRUE(wait_readable(pair.server));
  c.read_ready(start);
  for (int turn = 0; turn < 100; ++turn) {
    c.take_turn(state, start);
  }
  ASSERT_TRUE(c.owes());
  std::this_thread::sleep_for(10ms);  // for the last acknowledgement
  EXPECT_FALSE(c.ended(1s, start));   // what the client has taken, as it was at the start
  EXPECT_FALSE(c.ended(1s, start + 999ms));
  EXPECT_EQ(c.next_deadline(1s), start + 1s);
  EXPECT_TRUE(c.ended(1s, start + 1s));
}

}  // namespace
