// Three ways of running the client against one server.
#include "tests/support/split_runs.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/support/splitting_proxy.h"

// Gives the same port for each of the three runs, so the server must outlive them and take one
// connection after another.
ProcessResult run_split_three_ways(int port, const std::function<ProcessResult(int port)>& run) {
  return run_split_three_ways([port] { return port; }, run);
}

ProcessResult run_split_three_ways(const std::function<int()>& fresh,
                                   const std::function<ProcessResult(int port)>& run) {
  // `fresh` is called once here and once for each cut, three times in all.
  const ProcessResult direct = run(fresh());
  // Drawn anew each time; the trace prints it so that a failing random cut can be repeated.
  const std::uint32_t seed = std::random_device{}();
  for (const SplittingProxy::Cut cut : {SplittingProxy::Cut::bytes, SplittingProxy::Cut::random}) {
    SCOPED_TRACE(cut == SplittingProxy::Cut::bytes
                     ? std::string("the server's bytes one at a time")
                     : "the server's bytes in random pieces, seed " + std::to_string(seed));
    // Lives for one round: its destructor joins its thread before the next cut begins.
    const SplittingProxy proxy(fresh(), cut, seed);
    const ProcessResult split = run(proxy.port());
    EXPECT_EQ(split.out, direct.out);
    EXPECT_EQ(split.err, direct.err);
    EXPECT_EQ(split.status, direct.status);
  }
  return direct;
}
