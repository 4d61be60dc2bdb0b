// A profile's commands against a real server, run as a script runs them in each of its three
// outputs (quiet, --json, --log), each direct and through the splitting proxies: every output
// must be the same however the network cuts the server's bytes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

struct ProfileRuns {
  ProcessResult quiet;  // standard output of -q
  std::string json;     // the JSON Lines, each object's "ms" as M
  std::string log;      // the log file
};

// What a server says differently from run to run (a time, a counter), made steady.
using Steady = std::function<std::string(std::string)>;

// What a raw socket session gets from the server at `port` for `sent`, written at once, up to
// the server's close (within the time-out): the bytes the profile's answers are compared with.
std::string raw_session(int port, const std::string& sent);

// Runs the client with `args` then 127.0.0.1 and the port, `input` on its standard input, in
// `dir`, in each output; `steady` is applied to what each run gave before the runs are compared.
ProfileRuns run_profile(int port, const std::vector<std::string>& args, const std::string& input,
                        const TempDir& dir, const Steady& steady = nullptr);
