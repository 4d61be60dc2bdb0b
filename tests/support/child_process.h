// Programs run as children of a test, every wait bounded.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/wait_limit.h"

// A program started with the given descriptors as its standard input, output and error (-1 for
// one that is to be closed), and nothing else open. The constructor returns once the program has
// been executed, so that from then on its memory is its own.
class ChildProcess {
 public:
  struct Setup {
    std::array<int, 3> stdio{-1, -1, -1};
    std::string directory;                 // empty: the test's own
    std::vector<std::string> environment;  // "NAME=value" to set, "NAME" to remove
    bool sigpipe_ignored = false;          // started with SIGPIPE ignored, as by `trap '' PIPE`
    int descriptors_left_open = 0;         // as many more descriptors open from 3 on, as a careless
                                    // parent leaves them, the limit of open files raised for them
    bool dies_with_parent = false;  // killed when the test's process ends, however it ends
  };

  ChildProcess(const std::vector<std::string>& argv, const Setup& setup);
  // Kills the program if it still runs.
  ~ChildProcess();

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // Waits for the program to end: its exit status, or 128 + the signal that ended it; nothing
  // when it still runs after `limit`.
  std::optional<int> wait_for_exit(std::chrono::milliseconds limit = wait_limit);

  void signal(int number) const;

  // The program ended by a signal, not by exiting: a parent tells the two apart.
  bool killed() const { return killed_; }

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool killed_ = false;
};

struct ProcessResult {
  std::string out;
  std::string err;
  int status = -1;      // the exit status, or 128 + the signal that ended it
  bool killed = false;  // a signal ended it: 128 + N above was not an exit status
  bool timed_out = false;
  long peak_rss_kib = 0;  // the peak resident memory, as last seen while it ran
};

struct ProcessOptions {
  std::string input;              // written to standard input, which is then closed
  bool input_stays_open = false;  // standard input is not closed until the program has ended
  std::string directory;
  std::vector<std::string> environment;
  std::size_t stdout_limit = 0;  // when not 0, standard output is closed after this much, as
                                 // `| head -c` does
  std::string stdout_file;       // when set, standard output goes into this file, not a pipe
  std::array<bool, 3> closed{false, false, false};  // standard descriptors started closed
  bool sigpipe_ignored = false;
  int descriptors_left_open = 0;  // see ChildProcess::Setup
};

// A program on pipes that the test can watch while it runs.
class RunningProcess {
 public:
  RunningProcess(const std::vector<std::string>& argv, const ProcessOptions& options);
  ~RunningProcess();

  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;

  // Waits until the program's standard output holds `text`, feeding it its input meanwhile;
  // false when its output ended or the time-out passed first.
  bool wait_for_output(std::string_view text);

  // The program's standard output so far.
  const std::string& output() const { return result_.out; }

  void signal(int number) const { child_->signal(number); }

  // Writes `more` to the program's standard input, which stays open (input_stays_open); false
  // when it could not all be written within the time-out.
  bool feed(const std::string& more);

  // Closes the program's standard input.
  void end_input();

  // Feeds the rest of the input, collects the output to its end and waits for the program to
  // end; one that runs past wait_limit is killed.
  ProcessResult finish();

 private:
  // Moves input and output until `done` holds or both outputs have ended; false when the
  // deadline passed first.
  template <typename Done>
  bool pump(std::chrono::steady_clock::time_point deadline, Done done);

  ProcessOptions options_;
  std::unique_ptr<ChildProcess> child_;
  int to_child_ = -1;
  int from_out_ = -1;
  int from_err_ = -1;
  std::size_t written_ = 0;
  ProcessResult result_;
};

// Runs `argv` to its end and collects its output; one that runs past wait_limit is killed.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});
