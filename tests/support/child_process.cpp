// Starting, feeding and reaping child programs.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <thread>

// Runs a program in a forked child and moves bytes through its standard streams until it ends or a
// deadline passes. ChildProcess forks, sets up descriptors, limits, directory and environment in
// the child, and later reaps it. RunningProcess puts pipes around such a child, and its one loop,
// pump, both feeds the input and collects the output. Waiting for text, feeding more and finishing
// all drive that loop with different stop conditions, sharing the pipe descriptors, the count of
// bytes written and the result.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The environment for the child, built before the fork: a child of a threaded test may call
// nothing that allocates.
std::vector<std::string> child_environment(const std::vector<std::string>& changes) {
  std::vector<std::string> all;
  for (char** e = environ; *e != nullptr; ++e) {
    all.emplace_back(*e);
  }
  for (const std::string& change : changes) {
    const std::string name = change.substr(0, change.find('='));
    // "LANG=C" replaces LANG and a bare "LANG" only removes it. The "=" in the prefix keeps LANG
    // from also matching LANGUAGE.
    all.erase(std::remove_if(all.begin(), all.end(),
                             [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; }),
              all.end());
    if (change.find('=') != std::string::npos) {
      all.push_back(change);
    }
  }
  return all;
}

// The pointers borrow from `texts`, which must outlive them unchanged. The closing null is how
// exec finds the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> raw;
  for (std::string& t : texts) {
    raw.push_back(t.data());
  }
  raw.push_back(nullptr);
  return raw;
}

// Death by signal 9 gives 137, as in a shell. A plain exit with 137 looks the same, so killed_ is
// kept apart.
int decode_status(int raw) {
  return WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : WEXITSTATUS(raw);
}

// The peak resident memory of the running program. Taken from /proc: the rusage of a forked
// child also counts the pages of the parent it was forked from.
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::stol(line.substr(6));
    }
  }
  // An ended process has no such line, so 0 leaves the caller's running maximum alone.
  return 0;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const Setup& setup) {
  std::vector<std::string> args = argv;
  std::vector<std::string> environment = child_environment(setup.environment);
  std::vector<char*> raw_args = pointers(args);
  std::vector<char*> raw_environment = pointers(environment);
  // Both ends close on exec, so the parent's read below ends once the program has started or the
  // child has exited before that.
  int exec_done[2];
  if (pipe2(exec_done, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // A parent that ended before the request was made is no longer the parent.
    if (setup.dies_with_parent && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)) {
      // The exit codes 124 to 127 tell which step of the setup failed. _exit leaves the parent's
      // exit handlers and copied stdio buffers alone.
      _exit(124);
    }
    // The descriptors move out of the way of 0 to 2 first, so that none is closed by another's
    // dup2.
    int moved[3];
    for (int i = 0; i < 3; ++i) {
      moved[i] = setup.stdio[static_cast<std::size_t>(i)] < 0
                     ? -1
                     : fcntl(setup.stdio[static_cast<std::size_t>(i)], F_DUPFD_CLOEXEC, 10);
    }
    for (int i = 0; i < 3; ++i) {
      if (moved[i] < 0) {
        close(i);
      } else {
        // The copy made by dup2 lacks close-on-exec, so the stream survives into the program.
        dup2(moved[i], i);
      }
    }
    const int keep = exec_done[1] > 2 ? exec_done[1] : 3;
    // Closes everything above 2 but the exec pipe: with keep at 7, 3 to 6 and then 8 upward. With
    // keep at 3 the first range is invalid and closes nothing.
    close_range(3, static_cast<unsigned>(keep) - 1, 0);
    close_range(static_cast<unsigned>(keep) + 1, ~0U, 0);
    if (setup.descriptors_left_open > 0) {
      rlimit files{};
      getrlimit(RLIMIT_NOFILE, &files);
      // Must come before the F_DUPFD_CLOEXEC below, which refuses a number at or above the soft
      // limit. With 1000 left open and a soft limit of 1024, the limit becomes 1064 and the pipe
      // moves to 1008 or higher.
      files.rlim_cur =
          std::max<rlim_t>(files.rlim_cur, static_cast<rlim_t>(setup.descriptors_left_open) + 64);
      setrlimit(RLIMIT_NOFILE, &files);
      // The pipe that tells of the exec moves out of the way, so that the descriptors left open
      // are the lowest ones and a descriptor the program opens has a number above them all.
      if (fcntl(keep, F_DUPFD_CLOEXEC, setup.descriptors_left_open + 8) < 0) {
        _exit(125);
      }
      close(keep);
      for (int i = 0; i < setup.descriptors_left_open; ++i) {
        if (open("/dev/null", O_RDONLY) < 0) {
          _exit(125);
        }
      }
    }
    if (!setup.directory.empty() && chdir(setup.directory.c_str()) != 0) {
      _exit(126);
    }
    ::signal(SIGPIPE, setup.sigpipe_ignored ? SIG_IGN : SIG_DFL);
    // The program is looked up in the PATH of this process, not in the one being passed on, and a
    // relative path counts from the new directory.
    execvpe(raw_args[0], raw_args.data(), raw_environment.data());
    _exit(127);
  }
  // While the parent held this end open, the read below would never see the end of the pipe.
  close(exec_done[1]);
  char ignored;
  while (read(exec_done[0], &ignored, 1) < 0 && errno == EINTR) {
  }
  close(exec_done[0]);
}

ChildProcess::~ChildProcess() {
  // A zero limit still checks once. A child that is still running is killed and then reaped, so no
  // zombie stays behind.
  if (!wait_for_exit(std::chrono::milliseconds(0))) {
    signal(SIGKILL);
    wait_for_exit();
  }
}

// Polls every millisecond and returns an empty optional at the limit. The status is stored because
// a child can be reaped only once; later calls return it without waiting.
std::optional<int> ChildProcess::wait_for_exit(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!status_) {
    int raw = 0;
    const pid_t done = waitpid(pid_, &raw, WNOHANG);
    if (done == pid_) {
      status_ = decode_status(raw);
      killed_ = WIFSIGNALED(raw);
    } else if (Clock::now() >= deadline) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return status_;
}

void ChildProcess::signal(int number) const {
  kill(pid_, number);
}

RunningProcess::RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options)
    : options_(options) {
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
      (options.stdout_file.empty() && pipe2(out, O_CLOEXEC) != 0)) {
    throw std::runtime_error("pipe failed");
  }
  // With a file, out[0] stays -1, so pump has no standard output to read.
  if (!options.stdout_file.empty()) {
    out[1] = open(options.stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  }
  ChildProcess::Setup setup;
  setup.stdio = {options.closed[0] ? -1 : in[0], options.closed[1] ? -1 : out[1],
                 options.closed[2] ? -1 : err[1]};
  setup.directory = options.directory;
  setup.environment = options.environment;
  setup.sigpipe_ignored = options.sigpipe_ignored;
  setup.descriptors_left_open = options.descriptors_left_open;
  child_ = std::make_unique<ChildProcess>(argv, setup);
  // The parent's copies of the child's ends must go: an open write end would hide the end of
  // output, and an open read end would hide that the reader has gone.
  for (int fd : {in[0], out[1], err[1]}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  to_child_ = in[1];
  from_out_ = out[0];
  from_err_ = err[0];
  for (int fd : {to_child_, from_out_, from_err_}) {
    if (fd >= 0) {
      // One thread serves all three pipes, so a blocking write of a large input could deadlock
      // with a child blocked on its own output.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
  }
  // As much of the input as the pipe takes goes at once, so that a test may wait on something
  // else while the program reads it.
  pump(Clock::now(), [] { return false; });
  // pump polls the input pipe only while bytes are waiting, so an empty input has to be closed
  // here for the child to see its end.
  if (options_.input.empty() && !options_.input_stays_open) {
    close(to_child_);
    to_child_ = -1;
  }
}

// The pipes close before the child_ member is destroyed, which kills the program if it still runs.
RunningProcess::~RunningProcess() {
  for (int fd : {to_child_, from_out_, from_err_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

// Returns true once `done` holds or both outputs have ended, false at the deadline or when poll
// fails. One round runs even if the deadline has already passed.
template <typename Done>
bool RunningProcess::pump(Clock::time_point deadline, Done done) {
  for (bool first = true; (from_out_ >= 0 || from_err_ >= 0) && !done(); first = false) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0 && !first) {
      return false;
    }
    // An idle pipe is nearly always writable, so polling it with nothing to send would spin. poll
    // skips negative descriptors.
    const bool feeding = to_child_ >= 0 && written_ < options_.input.size();
    pollfd fds[3] = {
        {from_out_, POLLIN, 0}, {from_err_, POLLIN, 0}, {feeding ? to_child_ : -1, POLLOUT, 0}};
    // A negative time-out would make poll wait forever, hence the floor of 0.
    if (poll(fds, 3, static_cast<int>(std::max<long>(left, 0))) < 0 && errno != EINTR) {
      return false;
    }
    result_.peak_rss_kib = std::max(result_.peak_rss_kib, peak_resident_kib(child_->pid()));
    char buffer[65536];
    for (int i = 0; i < 2; ++i) {
      int& fd = i == 0 ? from_out_ : from_err_;
      if (fd < 0 || fds[i].revents == 0) {
        continue;
      }
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        (i == 0 ? result_.out : result_.err).append(buffer, static_cast<std::size_t>(got));
      }
      const bool ended = got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR);
      // Checked after the append, so the output may pass the limit by part of one read. Closing
      // the pipe then makes the program's next write fail; a limit of 0 means none.
      const bool enough =
          i == 0 && options_.stdout_limit > 0 && result_.out.size() >= options_.stdout_limit;
      if (ended || enough) {
        // `fd` refers to the member, so the -1 also ends reading in later calls.
        close(fd);
        fd = -1;
      }
    }
    if (to_child_ >= 0 && fds[2].revents != 0) {
      // A reader that has gone shows as EPIPE, since the test programs ignore SIGPIPE (see
      // test_main.cpp).
      const ssize_t put =
          write(to_child_, options_.input.data() + written_, options_.input.size() - written_);
      if (put > 0) {
        written_ += static_cast<std::size_t>(put);
      }
      const bool all_written = written_ == options_.input.size() && !options_.input_stays_open;
      if ((put < 0 && errno != EAGAIN && errno != EINTR) || all_written) {
        close(to_child_);
        to_child_ = -1;
      }
    }
  }
  return true;
}

bool RunningProcess::wait_for_output(std::string_view text) {
  pump(Clock::now() + wait_limit, [&] { return result_.out.find(text) != std::string::npos; });
  // Searched again because pump also returns true when both outputs have ended without the text.
  return result_.out.find(text) != std::string::npos;
}

bool RunningProcess::feed(const std::string& more) {
  // written_ is an offset into the whole input, so earlier bytes still unsent go out before these.
  options_.input += more;
  pump(Clock::now() + wait_limit, [&] { return written_ == options_.input.size(); });
  return written_ == options_.input.size();
}

// Input not yet written is dropped, and the child sees the end of its input after what the pipe
// already holds.
void RunningProcess::end_input() {
  if (to_child_ >= 0) {
    close(to_child_);
    to_child_ = -1;
  }
}

ProcessResult RunningProcess::finish() {
  const auto deadline = Clock::now() + wait_limit;
  if (!pump(deadline, [] { return false; })) {
    result_.timed_out = true;
    child_->signal(SIGKILL);
  }
  // A program may close its outputs and still read its input; closing the pipe lets it see the end
  // and exit.
  for (int* fd : {&to_child_, &from_out_, &from_err_}) {
    if (*fd >= 0) {
      close(*fd);
      *fd = -1;
    }
  }
  // Output and exit share one deadline, so the wait gets only what pump left over, at least a
  // single check.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  std::optional<int> status = child_->wait_for_exit(std::max(left, std::chrono::milliseconds(0)));
  if (!status) {
    result_.timed_out = true;
    child_->signal(SIGKILL);
    status = child_->wait_for_exit();
  }
  result_.status = status.value_or(-1);
  result_.killed = child_->killed();
  return result_;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  return RunningProcess(argv, options).finish();
}
