// The scripted listener's socket work.
#include "tests/support/scripted_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace {

// Generous: a client under an emulator can take many seconds to start on a loaded machine.
constexpr int wait_ms = 60000;

bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, wait_ms) > 0;
}

}  // namespace

ScriptedListener::ScriptedListener(const std::string& address) {
  listen_fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = 0;
  inet_pton(AF_INET, address.c_str(), &where.sin_addr);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      listen(listen_fd_, 4) != 0) {
    throw std::runtime_error("cannot listen on " + address);
  }
  socklen_t length = sizeof where;
  getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&where), &length);
  port_ = ntohs(where.sin_port);
}

ScriptedListener::~ScriptedListener() {
  if (thread_.joinable()) {
    thread_.join();
  }
  ::close(listen_fd_);
}

ScriptedListener& ScriptedListener::expect(std::string bytes) {
  steps_.push_back({Step::expect, std::move(bytes)});
  return *this;
}

ScriptedListener& ScriptedListener::send(std::string bytes) {
  steps_.push_back({Step::send, std::move(bytes)});
  return *this;
}

ScriptedListener& ScriptedListener::pause(std::chrono::milliseconds time) {
  steps_.push_back({Step::pause, {}, time});
  return *this;
}

ScriptedListener& ScriptedListener::close() {
  steps_.push_back({Step::close, {}});
  return *this;
}

ScriptedListener& ScriptedListener::reset() {
  steps_.push_back({Step::reset, {}});
  return *this;
}

void ScriptedListener::start() {
  thread_ = std::thread([this] { play(); });
}

std::string ScriptedListener::received() {
  if (thread_.joinable()) {
    thread_.join();
  }
  return received_;
}

bool ScriptedListener::connected() {
  received();
  return connected_;
}

void ScriptedListener::read_exactly(int fd, std::size_t count) {
  char buffer[65536];
  while (count > 0 && wait_readable(fd)) {
    const ssize_t got = recv(fd, buffer, std::min(count, sizeof buffer), 0);
    if (got <= 0) {
      return;
    }
    received_.append(buffer, static_cast<std::size_t>(got));
    count -= static_cast<std::size_t>(got);
  }
}

void ScriptedListener::read_to_end(int fd) {
  char buffer[65536];
  while (wait_readable(fd)) {
    const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return;
    }
    received_.append(buffer, static_cast<std::size_t>(got));
  }
}

void ScriptedListener::play() {
  if (!wait_readable(listen_fd_)) {
    return;
  }
  const int fd = accept(listen_fd_, nullptr, nullptr);
  if (fd < 0) {
    return;
  }
  connected_ = true;
  for (const Step& step : steps_) {
    switch (step.kind) {
      case Step::expect:
        read_exactly(fd, step.bytes.size());
        break;
      case Step::send:
        for (std::size_t sent = 0; sent < step.bytes.size();) {
          const ssize_t put =
              ::send(fd, step.bytes.data() + sent, step.bytes.size() - sent, MSG_NOSIGNAL);
          if (put <= 0) {
            break;
          }
          sent += static_cast<std::size_t>(put);
        }
        break;
      case Step::pause:
        std::this_thread::sleep_for(step.time);
        break;
      case Step::close:
        ::close(fd);
        return;
      case Step::reset: {
        const linger abort_on_close{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
        ::close(fd);
        return;
      }
    }
  }
  read_to_end(fd);
  ::close(fd);
}
