// Child processes for the end-to-end tests.
#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;

// A variable that is set but empty counts as unset: an empty CMDCON_CLIENT still gives the built
// client.
std::string environment(const char* name, const char* fallback = "") {
  const char* value = std::getenv(name);
  return value == nullptr || *value == '\0' ? std::string(fallback) : std::string(value);
}

std::string client_path() {
  return environment("CMDCON_CLIENT", CMDCON_BUILT_CLIENT);
}

// Runs in the forked child and ends in the new program or in _exit: 126 when the directory cannot
// be entered, 127 when the program cannot be run. _exit leaves alone the parent's exit handlers
// and buffered output, which the fork copied.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::string& directory,
                             int in, int out, int err) {
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // Only the three standard descriptors may reach the program, and what it leaves running.
  for (int fd : {in, out, err}) {
    // A pipe end that is itself numbered 0 to 2 stays open, as closing it would close a standard
    // stream.
    if (fd > 2) {
      close(fd);
    }
  }
  if (!directory.empty() && chdir(directory.c_str()) != 0) {
    _exit(126);
  }
  std::vector<char*> args;
  for (const auto& a : argv) {
    args.push_back(const_cast<char*>(a.c_str()));
  }
  args.push_back(nullptr);
  // An ignored signal stays ignored across an exec, and run_process ignores SIGPIPE in the parent,
  // so the default is put back for the program.
  signal(SIGPIPE, SIG_DFL);
  execvp(args[0], args.data());
  _exit(127);
}

int decode_status(int raw) {
  // A child killed by SIGKILL (9) gives 137; one that exits with 3 gives 3.
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
}

// The peak resident memory of the program running as `pid`. Taken from the running process:
// the rusage of a forked child also counts the pages of the parent it was forked from.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      // From "VmHWM:  1234 kB" the label's six characters are cut, and stol skips the blanks and
      // stops at the unit: 1234. A process that has ended has no such line, which gives 0, and the
      // caller's max keeps the earlier peak.
      return std::stol(line.substr(6));
    }
  }
  return 0;
}

// Reaps the child; with `block` false, only when it has already ended. Returns false when
// it has not.
bool reap(pid_t pid, bool block, ProcessResult& result) {
  int raw = 0;
  pid_t done;
  // With WNOHANG, waitpid gives 0 while the child still runs, so the result is left untouched.
  while ((done = waitpid(pid, &raw, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (done != pid) {
    return false;
  }
  result.status = decode_status(raw);
  return true;
}

}  // namespace

// Feeds the input and drains both outputs in one poll loop, so that parent and child never wait
// for each other on a full pipe. One deadline covers that loop and the wait for the child's end
// after it.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int in[2], out[2], err[2], exec_done[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0 || pipe2(exec_done, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid == 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    close(exec_done[0]);
    exec_child(argv, options.directory, in[0], out[1], err[1]);
  }
  // The parent must drop its copies of the child's ends: with its own write end open, reading an
  // output would never find the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  close(exec_done[1]);
  // Until the exec, the child's memory is a copy of ours; its own begins once this closes.
  char ignored;
  // The write end is close-on-exec, so this read returns when the exec succeeds, and also when the
  // child exits without one.
  while (read(exec_done[0], &ignored, 1) < 0 && errno == EINTR) {
  }
  close(exec_done[0]);
  // A child may end without reading its input; the write then fails with EPIPE, which the loop
  // handles, instead of a signal ending the test program.
  signal(SIGPIPE, SIG_IGN);
  for (int fd : {in[1], out[0], err[0]}) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  }

  ProcessResult result;
  std::size_t written = 0;
  int to_child = in[1];
  // With nothing to write, the child finds the end of its input at once.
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
    // poll skips negative descriptors and clears their revents, so a closed stream keeps its place
    // in the array.
    pollfd fds[3] = {{from_out, POLLIN, 0}, {from_err, POLLIN, 0}, {to_child, POLLOUT, 0}};
    if (poll(fds, 3, static_cast<int>(left)) < 0 && errno != EINTR) {
      break;
    }
    result.peak_rss_kib = std::max(result.peak_rss_kib, peak_resident_kib(pid));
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
      // The limit is checked after a whole read is appended, so the output can exceed it: a limit
      // of 100 and a first read of 4096 bytes keep all 4096.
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
      // waitpid has no time-out of its own, so the child is asked about every 2 ms until the
      // deadline.
      if (reap(pid, false, result)) {
        return result;
      }
      usleep(2000);
    }
    result.timed_out = true;
    kill(pid, SIGKILL);
  }
  // Waits without a limit, which is short after SIGKILL, and leaves no zombie behind.
  reap(pid, true, result);
  return result;
}

std::vector<std::string> client_command(const std::vector<std::string>& args) {
  std::vector<std::string> command;
  std::istringstream launcher(environment("CMDCON_LAUNCHER"));
  // Splits at white space only and knows no quotes, so a launcher path with a blank in it becomes
  // two words.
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

std::string from_text_mode(const std::string& text) {
  if (environment("CMDCON_TEXT_MODE") != "crlf") {
    return text;
  }
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Drops the CR and leaves its line feed to the next round, which looks back at the original
    // text: "a\r\nb\n" becomes "a\nb<line feed without CR>\n". A CR with no line feed after it is
    // kept.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      continue;
    }
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      plain += "<line feed without CR>";
    }
    plain += text[i];
  }
  return plain;
}

bool client_is_emulated() {
  return !environment("CMDCON_LAUNCHER").empty();
}

std::string server_path() {
  return environment("CMDCON_SERVER", CMDCON_BUILT_SERVER);
}
