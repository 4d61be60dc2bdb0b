// Serving a pseudo-terminal over TCP.
#include "tests/support/pty_console.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/socket_io.h"

// Serves a program's terminal over TCP from one background thread. The thread waits on the
// listener in serve() and hands each accepted connection to relay(), which forks the program on a
// new pseudo-terminal and copies bytes until one side ends, so connections are served one at a
// time. The destructor sets the stopping flag, which both loops check between waits of at most 100
// ms, and joins the thread before closing the listener.
PtyConsole::PtyConsole(std::vector<std::string> argv, std::string directory,
                       std::vector<std::string> environment)
    : argv_(std::move(argv)),
      directory_(std::move(directory)),
      environment_(std::move(environment)),
      listener_(listen_on("127.0.0.1", 4)),
      port_(local_port(listener_)) {
  thread_ = std::thread([this] { serve(); });
}

PtyConsole::~PtyConsole() {
  stopping_ = true;
  thread_.join();
  ::close(listener_);
}

void PtyConsole::serve() {
  while (!stopping_) {
    if (!wait_readable(listener_, std::chrono::milliseconds(100))) {
      continue;
    }
    const int client = ::accept(listener_, nullptr, nullptr);
    if (client >= 0) {
      relay(client);
      ::close(client);
    }
  }
}

// The program's terminal and the connection, byte for byte both ways, until either ends or the
// console is destroyed; the program ends with the connection.
void PtyConsole::relay(int client) {
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child < 0) {
    return;
  }
  if (child == 0) {
    if (chdir(directory_.c_str()) != 0) {
      _exit(127);
    }
    for (const std::string& setting : environment_) {
      // putenv keeps this pointer, not a copy, so the string must last until execv.
      putenv(const_cast<char*>(setting.c_str()));
    }
    std::vector<char*> args;
    for (const std::string& arg : argv_) {
      args.push_back(const_cast<char*>(arg.c_str()));
    }
    args.push_back(nullptr);
    // No PATH search is made, so argv_[0] must be a path; execv returns only on failure.
    execv(args[0], args.data());
    _exit(127);
  }
  char bytes[4096];
  for (bool open = true; open && !stopping_;) {
    pollfd both[2] = {{client, POLLIN, 0}, {terminal, POLLIN, 0}};
    if (poll(both, 2, 100) <= 0) {
      continue;
    }
    for (int i = 0; i < 2 && open; ++i) {
      // A hang-up counts too: the read then gives 0 or an error, which ends the loop.
      if (both[i].revents == 0) {
        continue;
      }
      const ssize_t got = ::read(both[i].fd, bytes, sizeof bytes);
      open = got > 0 &&
             (i == 0 ? ::write(terminal, bytes, static_cast<std::size_t>(got)) == got
                     : send_all(client, std::string_view(bytes, static_cast<std::size_t>(got))));
    }
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  ::close(terminal);
}
