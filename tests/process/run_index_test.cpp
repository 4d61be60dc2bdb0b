// The index of a run of many targets: each target in order, how it ended, its file where it was
// connected, and a target the run never came to.
#include "client/process/run_index.h"

#include <gtest/gtest.h>

namespace {

TEST(RunIndex, SaysHowEachTargetEndedAndWhichFileIsItsOwn) {
  const std::vector<FleetTarget> targets{{"127.0.0.1", 4001, "127.0.0.1:4001", "127.0.0.1_4001", 2},
                                         {"127.0.0.1", 4002, "127.0.0.1:4002", "127.0.0.1_4002", 3},
                                         {"r\"1", 4003, "r\"1:4003", "r%221_4003", 5}};
  TargetEnd ok;
  ok.end = SessionEnd::finished;
  ok.connected = true;
  TargetEnd refused;
  refused.end = SessionEnd::connection_lost;
  refused.failure = "Exception was caught:Could not bind to port.";
  EXPECT_EQ(run_index(targets, {ok, refused, std::nullopt}),
            "{\"target\":\"127.0.0.1:4001\",\"line\":2,\"status\":0,\"file\":\"127.0.0.1_4001\"}\n"
            "{\"target\":\"127.0.0.1:4002\",\"line\":3,\"status\":1,\"failure\":\"Exception was "
            "caught:Could not bind to port.\"}\n"
            "{\"target\":\"r\\\"1:4003\",\"line\":5,\"status\":null}\n");
}

}  // namespace
