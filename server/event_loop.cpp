// Each connection is strictly in turn: it is read only while it has no answer to send, so a
// slow reader holds up nobody but itself, and its unsent answer is all it costs.
#include "server/event_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <list>
#include <string>
#include <vector>

#include "server/commands.h"

namespace {

constexpr std::size_t max_command = 1024 * 1024;
// A client that never stops sending must not keep the others waiting: one turn reads at most
// this many pieces, enough for the longest command.
constexpr int reads_per_turn = 32;
constexpr auto farewell_time = std::chrono::seconds(5);

struct Connection {
  explicit Connection(int descriptor) : fd(descriptor) {}

  int fd;
  Session session;
  std::string input;
  bool too_long = false;
  std::string output;
  std::size_t sent = 0;
  bool closing = false;  // the peer has gone, or the server is stopping after this answer
  bool terminates = false;
};

using Connections = std::list<Connection>;

bool would_block() {
  return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Reads what is readable, within one turn's bound. Returns false when the peer has gone.
bool read_command(Connection& c) {
  char buffer[65536];
  for (int turn = 0; turn < reads_per_turn; ++turn) {
    const ssize_t got = recv(c.fd, buffer, sizeof buffer, 0);
    if (got > 0) {
      const auto room = max_command - std::min(max_command, c.input.size());
      c.too_long = c.too_long || static_cast<std::size_t>(got) > room;
      c.input.append(buffer, std::min(room, static_cast<std::size_t>(got)));
      continue;
    }
    return got < 0 && would_block();
  }
  return true;
}

void answer(Connection& c, ServerState& state) {
  const Answer a = c.too_long ? syntax_error() : run_command(c.input, c.session, state);
  c.output = a.text;
  c.sent = 0;
  c.terminates = a.terminate;
  c.input.clear();
  c.too_long = false;
}

// Sends what the socket takes now. Returns false when the peer has gone.
bool send_answer(Connection& c) {
  while (c.sent < c.output.size()) {
    const ssize_t put =
        send(c.fd, c.output.data() + c.sent, c.output.size() - c.sent, MSG_NOSIGNAL);
    if (put < 0) {
      return would_block();
    }
    c.sent += static_cast<std::size_t>(put);
  }
  c.output.clear();
  c.output.shrink_to_fit();  // a large answer's memory goes back at once
  return true;
}

void accept_clients(int listener, Connections& connections, std::size_t max_clients,
                    ServerState& state) {
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) {
      return;
    }
    if (connections.size() >= max_clients) {
      close(fd);
      continue;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    connections.emplace_back(fd);
    state.clients = connections.size();
  }
}

// The server stops once the answer to "terminate" has been sent, or a little later when the
// client that asked for it does not take its answer.
struct Shutdown {
  bool now = false;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

  void begin() { deadline = std::chrono::steady_clock::now() + farewell_time; }
  bool due() const { return now || std::chrono::steady_clock::now() >= deadline; }
};

// Serves one connection that poll() reported. Returns false when it is to be closed.
bool serve_connection(Connection& c, short events, ServerState& state, Shutdown& shutdown) {
  if (c.output.empty() && (events & (POLLIN | POLLHUP | POLLERR)) != 0) {
    const bool open = read_command(c);
    if (!c.input.empty() || c.too_long) {
      answer(c, state);
      if (c.terminates) {
        shutdown.begin();
      }
    }
    c.closing = !open;
  }
  const bool alive = c.output.empty() || send_answer(c);
  if (c.terminates && (!alive || c.output.empty())) {
    shutdown.now = true;
  }
  return alive && !(c.closing && c.output.empty());
}

}  // namespace

void serve(int listener, int stop_fd, std::size_t max_clients) {
  ServerState state;
  Connections connections;
  Shutdown shutdown;
  std::vector<pollfd> fds;
  while (!shutdown.due()) {
    fds.assign({{listener, POLLIN, 0}, {stop_fd, POLLIN, 0}});
    for (const Connection& c : connections) {
      fds.push_back({c.fd, static_cast<short>(c.output.empty() ? POLLIN : POLLOUT), 0});
    }
    if (poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR) {
      break;
    }
    if (fds[1].revents != 0) {
      break;
    }
    auto it = connections.begin();
    for (std::size_t i = 2; i < fds.size(); ++i) {
      if (fds[i].revents == 0 || serve_connection(*it, fds[i].revents, state, shutdown)) {
        ++it;
        continue;
      }
      close(it->fd);
      it = connections.erase(it);
    }
    state.clients = connections.size();
    if (fds[0].revents != 0) {
      accept_clients(listener, connections, max_clients, state);
    }
  }
  for (const Connection& c : connections) {
    close(c.fd);
  }
}
