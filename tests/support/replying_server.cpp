// The replying server's one thread.
#include "tests/support/replying_server.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "tests/support/socket_io.h"

ReplyingServer::ReplyingServer(std::map<std::string, std::string> replies, std::string greeting,
                               std::string closing)
    : replies_(std::move(replies)),
      greeting_(std::move(greeting)),
      closing_(std::move(closing)),
      listener_(listen_on("127.0.0.1", 8)),
      port_(local_port(listener_)) {
  if (::pipe(stop_) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  thread_ = std::thread([this] { serve(); });
}

ReplyingServer::~ReplyingServer() {
  static_cast<void>(::write(stop_[1], "x", 1));
  thread_.join();
  for (const int fd : {listener_, stop_[0], stop_[1]}) {
    ::close(fd);
  }
}

// Clients one after another, until the server is destroyed; each wait is bounded by the stop.
void ReplyingServer::serve() {
  for (;;) {
    pollfd waits[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
      return;
    }
    if (waits[1].revents != 0) {
      return;
    }
    if (waits[0].revents != 0) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client >= 0) {
        answer(client);
        ::close(client);
      }
    }
  }
}

void ReplyingServer::answer(int client) {
  if (!greeting_.empty() && !send_all(client, greeting_)) {
    return;
  }
  std::string line;
  char bytes[4096];
  for (;;) {
    pollfd waits[2] = {{client, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (::poll(waits, 2, -1) < 0 && errno != EINTR) {
      return;
    }
    if (waits[1].revents != 0) {
      return;
    }
    const ssize_t got = ::recv(client, bytes, sizeof bytes, 0);
    if (got <= 0) {
      return;
    }
    line.append(bytes, static_cast<std::size_t>(got));
    // A line ends at a line feed or a carriage return (a modem's), so that CR LF is a line and
    // an empty one.
    for (std::size_t feed; (feed = line.find_first_of("\r\n")) != std::string::npos;) {
      const std::string command = line.substr(0, feed);
      line.erase(0, feed + 1);
      const auto reply = replies_.find(command);
      if (reply != replies_.end() && !send_all(client, reply->second)) {
        return;
      }
      if (!closing_.empty() && (command == closing_ || closing_ == "*")) {
        return;
      }
    }
  }
}
