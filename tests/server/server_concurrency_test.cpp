// The reference server on several threads: commands on the shared memory never see each other
// half done, every command is counted, and terminate stops every thread.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/server_process.h"

namespace {

// The byte values an md answer shows, whatever its radix.
std::set<std::string> values_shown(const std::string& dump) {
  std::set<std::string> values;
  std::istringstream lines(dump.substr(0, dump.size() - 2));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line.substr(line.find(':') + 1));
    for (std::string word; words >> word;) {
      values.insert(word);
    }
  }
  return values;
}

TEST(ServerThreads, CommandsSeeAndLeaveTheMemoryWhole) {
  ServerProcess server({"--threads", "4", "--max-clients", "100"});
  constexpr int clients = 12;
  constexpr int rounds = 60;
  std::atomic<int> torn{0};
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([&, i] {
      RawClient client(server.port());
      const std::string value = std::to_string(16 + i);
      std::string write_many = "mw 0";
      for (int n = 0; n < 4096; ++n) {
        write_many += " " + value;
      }
      for (int round = 0; round < rounds; ++round) {
        // The same range, written whole by each command, in one value: a dump of it must show
        // one value, whichever command it came after.
        const bool filled =
            client.ask(round % 2 == 0 ? "fill 0 4096 " + value : write_many) == "Ok";
        const std::string dump = client.ask("md 0 4096");
        failed += !filled || dump.size() < 2;
        torn += values_shown(dump).size() != 1;
      }
    });
  }
  for (auto& t : threads) {
    t.join();
  }
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(torn.load(), 0);
  RawClient counter(server.port());
  const std::string info = counter.ask("info");
  EXPECT_NE(info.find("commands " + std::to_string(clients * rounds * 2 + 1) + "\n"),
            std::string::npos)
      << info;
  EXPECT_EQ(counter.ask("terminate"), "cmdcon-server stopping\nOk");
  EXPECT_EQ(server.wait_for_exit(), 0);
}

// One client's long answers, which it does not even read, leave the others served.
TEST(ServerThreads, ALongAnswerGoesOutInSlicesBesideTheOthers) {
  ServerProcess server({"--threads", "1"});
  RawClient heavy(server.port());
  EXPECT_EQ(heavy.ask("radix 2"), "radix 2\nOk");
  heavy.send("md 0 65536");  // 800 KB that it does not read yet
  RawClient light(server.port());
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(
        light.ask("eval " + std::to_string(i)), "0x" + [&] {
          std::ostringstream hex;
          hex << std::hex << i;
          return hex.str();
        }() + "\nOk");
  }
  const std::string dump = heavy.wait_for_answer();
  EXPECT_EQ(dump.size(), 802818u);
  EXPECT_EQ(values_shown(dump), (std::set<std::string>{"0b00000000"}));
}

}  // namespace
