// Child processes for the end-to-end tests.
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

std::string environment(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? std::string(fallback) : std::string(value);
}

std::string client_path() { return environment("CMDCON_CLIENT", CMDCON_BUILT_CLIENT); }

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::string& directory,
                             int in, int out, int err) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    _exit(126);
  }
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  signal(SIGPIPE, SIG_DFL);
  execvp(args[0], args.data());
  _exit(127);
}

int wait_status(pid_t pid) {
  int raw = 0;
  while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(raw)) {
    return 128 + WTERMSIG(raw);
  }
  return WEXITSTATUS(raw);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    exec_child(argv, options.directory, in[0], out[1], err[1]);
  }
  close(in[0]);
  close(out[1]);
  close(err[1]);
  signal(SIGPIPE, SIG_IGN);
  for (int fd : {in[1], out[0], err[0]}) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  ProcessResult result;
  std::size_t written = 0;
  int to_child = in[1];
  if (options.input.empty()) {
    close(to_child);
    to_child = -1;
  }
  int from_out = out[0];
  int from_err = err[0];
  const auto deadline = Clock::now() + options.timeout;
  while (from_out >= 0 || from_err >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3] = {{from_out, POLLIN, 0}, {from_err, POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) {
      break;
    }
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? from_out : from_err;
      if (fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      }
      const bool done = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
      const bool enough =
          i == 0 && options.stdout_limit > 0 && result.out.size() >= options.stdout_limit;
      if (done || enough) {
        close(fd);
        fd = -1;
      }
    }
    if (to_child >= 0 && fds[2].revents != 0) {
      const ssize_t put =
          write(to_child, options.input.data() + written, options.input.size() - written);
      if (put > 0) {
        written += static_cast<std::size_t>(put);
      }
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || written == options.input.size()) {
        close(to_child);
        to_child = -1;
      }
    }
  }
  for (int fd : {to_child, from_out, from_err}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  if (!result.timed_out) {
    // Output has ended; the child must end too, within what is left of the time-out.
    while (Clock::now() < deadline) {
      int raw = 0;
      const pid_t done = waitpid(pid, &raw, WNOHANG);
      if (done == pid) {
        result.status = WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
        return result;
      }
      usleep(2000);
    }
    result.timed_out = true;
    kill(pid, SIGKILL);
  }
  result.status = wait_status(pid);
  return result;
}

std::vector<std::string> client_command(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  std::istringstream launcher(environment("CMDCON_LAUNCHER"));
  for (std::string word; launcher >> word;) {
    command.push_back(word);
  }
  command.push_back(client_path());
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::string client_invocation_name() {
  const std::string name = environment("CMDCON_INVOCATION_NAME");
  return name.empty() ? client_path() : name;
}

std::string server_path() {
  return environment("CMDCON_SERVER", CMDCON_BUILT_SERVER);
}
