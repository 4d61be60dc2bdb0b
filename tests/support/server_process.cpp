// Starting the reference server and talking to it without the client.
#include "tests/support/server_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "tests/support/client_under_test.h"
#include "tests/support/socket_io.h"

// Starts the server as a child process, learns its port from what it prints, and gives tests raw
// connections that cut the received stream into answers. The constructor reads the child's output
// through a pipe up to the first newline, so a constructed object has its port. RawClient keeps
// bytes received past one answer in unread_, where the next wait looks first.
ServerProcess::ServerProcess(const std::vector<std::string>& args,
                             const std::vector<std::string>& launcher) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::vector<std::string> argv = launcher;
  argv.push_back(server_path());
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("0");
  ChildProcess::Setup setup;
  setup.stdio = {-1, out[1], 2};
  child_ = std::make_unique<ChildProcess>(argv, setup);
  // With the parent's copy open, a server that died early would never give end of file, and the
  // loop below would sit out the time-out.
  close(out[1]);
  char c;
  while (announcement_.find('\n') == std::string::npos && wait_readable(out[0]) &&
         read(out[0], &c, 1) == 1) {
    announcement_ += c;
  }
  close(out[0]);
  const auto colon = announcement_.rfind(':');
  if (colon == std::string::npos) {
    throw std::runtime_error("the server did not announce its port: " + announcement_);
  }
  // Parsing stops at the first non-digit: an announcement ending in ":4711" and a newline gives
  // 4711.
  port_ = std::stoi(announcement_.substr(colon + 1));
}

ServerProcess::~ServerProcess() {
  if (!child_->wait_for_exit(std::chrono::milliseconds(0))) {
    child_->signal(SIGTERM);
  }
}

long ServerProcess::cpu_ticks() const {
  return cpu_ticks_of(child_->pid());
}

long cpu_ticks_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The fields after the command's name, which is in parentheses and may hold blanks.
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  // The text now starts at field 3, the state; dropping fields 3 to 13 leaves 14 and 15, the user
  // and system time.
  for (int i = 3; i < 14; ++i) {
    fields >> field;
  }
  long user = 0;
  long system = 0;
  fields >> user >> system;
  return user + system;
}

RawClient::RawClient(int port, const std::string& address, int segment)
    : fd_(connect_to(address, port, segment)) {}

RawClient::~RawClient() {
  close(fd_);
}

void RawClient::send(const std::string& bytes) const {
  send_all(fd_, bytes);
}

std::string RawClient::wait_for_answer() const {
  const std::vector<std::string> answers = wait_for_answers(1);
  return answers.empty() ? std::string() : answers.front();
}

// The server's answers end in "Ok", which they hold nowhere else, or are "Syntax error".
std::vector<std::string> RawClient::wait_for_answers(std::size_t count) const {
  std::vector<std::string> answers;
  char buffer[65536];
  for (;;) {
    // Cuts answers from what is already here before receiving more: "a Okb O" gives "a Ok" and
    // keeps "b O" until its "k" arrives.
    for (std::size_t end; answers.size() < count;) {
      // Matches only at the start of unread_; 12 is the length of the text.
      if (unread_.rfind("Syntax error", 0) == 0) {
        end = 12;
      } else if ((end = unread_.find("Ok")) != std::string::npos) {
        end += 2;
      } else {
        break;
      }
      answers.push_back(unread_.substr(0, end));
      unread_.erase(0, end);
    }
    if (answers.size() == count || !wait_readable(fd_)) {
      return answers;
    }
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    if (got <= 0) {
      return answers;
    }
    unread_.append(buffer, static_cast<std::size_t>(got));
  }
}

bool RawClient::wait_for_close(std::chrono::milliseconds limit) const {
  char buffer[4096];
  // Data still arriving is dropped, and each receive starts the limit afresh.
  while (wait_readable(fd_, limit)) {
    if (recv(fd_, buffer, sizeof buffer, 0) <= 0) {
      return true;
    }
  }
  return false;
}
