// Starting the reference server and talking to it without the client.
#include "tests/support/server_process.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/support/process.h"

namespace {

constexpr int wait_ms = 15000;

bool readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) > 0;
}

}  // namespace

ServerProcess::ServerProcess(const std::vector<std::string>& args) {
  int out[2];
  if (pipe(out) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv{server_path()};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("0");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    std::vector<char*> raw;
    for (auto& a : argv) {
      raw.push_back(a.data());
    }
    raw.push_back(nullptr);
    execv(raw[0], raw.data());
    _exit(127);
  }
  close(out[1]);
  char c;
  while (announcement_.find('\n') == std::string::npos && readable(out[0], wait_ms) &&
         read(out[0], &c, 1) == 1) {
    announcement_ += c;
  }
  close(out[0]);
  const auto colon = announcement_.rfind(':');
  if (colon == std::string::npos) {
    throw std::runtime_error("the server did not announce its port: " + announcement_);
  }
  port_ = std::stoi(announcement_.substr(colon + 1));
}

ServerProcess::~ServerProcess() {
  if (wait_for_exit(0) == -1) {
    signal(SIGTERM);
    if (wait_for_exit(5000) == -1) {
      signal(SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
}

int ServerProcess::wait_for_exit(int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (status_ == -1) {
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

void ServerProcess::signal(int number) const {
  kill(pid_, number);
}

RawClient::RawClient(int port, const char* address) {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &where.sin_addr);
  if (connect(fd_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0) {
    throw std::runtime_error("cannot connect");
  }
}

RawClient::~RawClient() {
  close(fd_);
}

void RawClient::send(const std::string& bytes) const {
  for (std::size_t sent = 0; sent < bytes.size();) {
    const ssize_t put = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (put <= 0) {
      return;
    }
    sent += static_cast<std::size_t>(put);
  }
}

std::string RawClient::read_answer() const {
  std::string answer;
  char buffer[65536];
  while (readable(fd_, wait_ms)) {
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return {};
    }
    answer.append(buffer, static_cast<std::size_t>(got));
    if (answer == "Syntax error" ||
        (answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "Ok") == 0)) {
      return answer;
    }
  }
  return {};
}

bool RawClient::closed_by_peer(int timeout_ms) const {
  char buffer[4096];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!readable(fd_, 50)) {
      continue;
    }
    if (recv(fd_, buffer, sizeof buffer, 0) <= 0) {
      return true;
    }
  }
  return false;
}
