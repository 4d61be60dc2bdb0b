// Each output of one script, direct and split.
#include "tests/support/profile_runs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "tests/support/client_under_test.h"
#include "tests/support/socket_io.h"
#include "tests/support/split_runs.h"

namespace {

// Runs one script against a server in three output forms, one after another, each through
// run_split_three_ways, which calls back with the port to use. Each callback builds its command
// line from the shared arguments, runs the client and evens out what varies before handing its
// result back. A raw socket session gives bytes to set beside those results.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more,
                              int port) {
  args.insert(args.end(), more.begin(), more.end());
  args.push_back("127.0.0.1");
  args.push_back(std::to_string(port));
  return args;
}

}  // namespace

std::string raw_session(int port, const std::string& sent) {
  const int fd = connect_to("127.0.0.1", port);
  EXPECT_TRUE(send_all(fd, sent));
  std::string got = receive_to_the_end(fd);
  ::close(fd);
  return got;
}

ProfileRuns run_profile(int port, const std::vector<std::string>& args, const std::string& input,
                        const TempDir& dir, const Steady& steady) {
  const auto steadied = [&](ProcessResult run) {
    // An empty std::function tests false here; calling it would throw std::bad_function_call.
    if (steady) {
      run.out = steady(run.out);
    }
    return run;
  };
  ProfileRuns runs;
  {
    SCOPED_TRACE("quiet");
    runs.quiet = run_split_three_ways(port, [&](int at) {
      return steadied(run_cmdcon(with(args, {"-q"}, at), input, dir.path()));
    });
  }
  {
    SCOPED_TRACE("--json");
    ProcessOptions options;
    options.input = input;
    options.directory = dir.path();
    runs.json = run_split_three_ways(port, [&](int at) {
                  ProcessResult run = run_cmdcon_bytes(with(args, {"--json"}, at), options);
                  // Timings vary between runs: "ms":12.5 becomes "ms":M before the caller's own
                  // step sees it.
                  run.out = std::regex_replace(run.out, std::regex("\"ms\":[0-9.]+"), "\"ms\":M");
                  return steadied(run);
                }).out;
  }
  {
    SCOPED_TRACE("--log");
    runs.log = run_split_three_ways(port, [&](int at) {
                 ProcessResult run =
                     run_cmdcon(with(args, {"-q", "--log", "run.log"}, at), input, dir.path());
                 run.out = dir.read("run.log");
                 // Each run logs to the same name, so the file must go before the next run starts.
                 std::filesystem::remove(dir.file("run.log"));
                 return steadied(run);
               }).out;
  }
  return runs;
}
