// Names looked up off the fleet's loop: the pool answers each question as its lookup ends, and a
// name that takes long to look up holds up no other target.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "client/drive/fleet.h"
#include "client/drive/lookup_pool.h"
#include "client/output/target_outputs.h"
#include "net/poller.h"
#include "tests/support/fake_stop_signals.h"
#include "tests/support/scripted_listener.h"

namespace {

using namespace std::chrono_literals;

net::LookedUp loopback() {
  net::Address address;
  address.bytes = {127, 0, 0, 1};
  return {{address}, ""};
}

// A name server for "slow.test" that answers once released, or after the tests' longest wait.
class SlowNames {
 public:
  net::LookedUp look_up(const std::string& name) {
    if (name == "slow.test") {
      std::unique_lock<std::mutex> lock(mutex_);
      released_.wait_for(lock, 10s, [this] { return free_; });
    }
    if (name == "nowhere.test") {
      return {{}, "Name or service not known"};
    }
    return loopback();
  }
  void release() {
    const std::lock_guard<std::mutex> lock(mutex_);
    free_ = true;
    released_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool free_ = false;
};

// Waits on the pool's handle, as the loop does, until `count` answers have come.
std::vector<LookupPool::Answer> answers_of(LookupPool& pool, std::size_t count) {
  const std::unique_ptr<net::Poller> poller = net::make_poller();
  EXPECT_TRUE(poller->watch(pool.handle(), net::Poller::readable, 0));
  std::vector<LookupPool::Answer> all, some;
  std::vector<net::Poller::Ready> ready;
  for (int waits = 0; waits < 100 && all.size() < count; ++waits) {
    poller->wait(std::chrono::microseconds(100ms), ready);
    if (!ready.empty()) {
      pool.take(some);
      for (LookupPool::Answer& answer : some) {
        all.push_back(std::move(answer));
      }
    }
  }
  poller->forget(pool.handle());
  return all;
}

TEST(LookupPool, EachAnswerComesAsItsLookupEndsWithItsToken) {
  SlowNames names;
  LookupPool pool([&names](const std::string& name, net::Family) { return names.look_up(name); },
                  4);
  ASSERT_TRUE(pool.valid());
  pool.ask(7, "slow.test", net::Family::any);
  pool.ask(8, "quick.test", net::Family::any);
  pool.ask(9, "nowhere.test", net::Family::any);
  std::vector<LookupPool::Answer> first = answers_of(pool, 2);
  ASSERT_EQ(first.size(), 2U);
  std::vector<std::size_t> tokens{first[0].token, first[1].token};
  std::sort(tokens.begin(), tokens.end());
  EXPECT_EQ(tokens, (std::vector<std::size_t>{8, 9}));
  for (const LookupPool::Answer& answer : first) {
    EXPECT_EQ(answer.found.addresses.size(), answer.token == 8 ? 1U : 0U);
    EXPECT_EQ(answer.found.failure, answer.token == 8 ? "" : "Name or service not known");
  }
  names.release();
  const std::vector<LookupPool::Answer> last = answers_of(pool, 1);
  ASSERT_EQ(last.size(), 1U);
  EXPECT_EQ(last[0].token, 7U);
}

// The first target's name is slow to look up: the second is connected, asked and answered in the
// meantime, and only then is the first name's lookup let go.
TEST(FleetLookups, ANameSlowToLookUpHoldsUpOnlyItsOwnTarget) {
  ScriptedListener slow_server, quick_server;
  slow_server.expect("eval 2").send("0x2\nOk");
  quick_server.expect("eval 2").send("0x3\nOk");
  slow_server.start();
  quick_server.start();
  SlowNames names;
  FleetRules rules;
  rules.session.answers.quiet = true;
  rules.session.logged = false;
  rules.commands = {"eval 2"};
  rules.reach.resolve = true;
  rules.dial.wait_limit = TimeLimit{10s, "10"};
  rules.look_up = [&names](const std::string& name, net::Family) { return names.look_up(name); };
  const std::vector<FleetTarget> targets{
      {"slow.test", slow_server.port(), "slow.test:" + std::to_string(slow_server.port()), ""},
      {"quick.test", quick_server.port(), "quick.test:" + std::to_string(quick_server.port()), ""},
  };
  GatheredText out;
  FakeStopSignals stop_signals;
  std::vector<std::size_t> ended;
  Fleet fleet(
      rules, targets, out, nullptr, stop_signals,
      [&](std::size_t target, const TargetEnd& end) {
        EXPECT_EQ(end.end, SessionEnd::finished) << target;
        ended.push_back(target);
        names.release();
      },
      [](const FleetProgress&) {});
  EXPECT_EQ(fleet.run(), 0);
  EXPECT_EQ(ended, (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(out.text(), targets[1].shown + ": 0x3\n" + targets[0].shown + ": 0x2\n");
  slow_server.finish();
  quick_server.finish();
}

}  // namespace
