// The same run of the client, direct to a server and through splitting proxies: its output must
// not depend on how the network cuts the server's bytes.
#pragma once

#include <functional>

#include "tests/support/child_process.h"

// Runs `run`, which starts the client against the port it is given, three ways: at `port` itself,
// through a proxy that passes the server's bytes one at a time, and through one that cuts them at
// random (its seed in the failure). The output, the errors and the status must be the same each
// way; gives the direct run's.
ProcessResult run_split_three_ways(int port, const std::function<ProcessResult(int port)>& run);

// The same against a server that the run ends (a device's "quit"): `fresh` starts one for each
// run, and gives its port.
ProcessResult run_split_three_ways(const std::function<int()>& fresh,
                                   const std::function<ProcessResult(int port)>& run);
