// Making the connection, in-process: which addresses are tried in what order, when it tries
// again, and the lines that say why it failed, with a fake resolver, dialer and clock.
#include "client/drive/connector.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "client/drive/failure_texts.h"
#include "net/ipv4_text.h"
#include "net/socket_exception.h"
#include "tests/support/fake_connection.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

net::Address v4(std::uint8_t last) {
  net::Address address;
  address.bytes = {127, 0, 0, last};
  return address;
}

net::Address v6_loopback() {
  net::Address address;
  address.family = net::Family::v6;
  address.bytes[15] = 1;
  return address;
}

class FakeResolver : public Resolver {
 public:
  std::map<std::string, net::LookedUp> names;
  std::vector<std::string> asked;

  net::LookedUp look_up(const std::string& name, net::Family) override {
    asked.push_back(name);
    const auto found = names.find(name);
    return found != names.end() ? found->second : net::LookedUp{{}, "Name or service not known"};
  }
  std::optional<net::Address> read_ipv6(const std::string& text) override {
    return text == "::1" ? std::optional<net::Address>(v6_loopback()) : std::nullopt;
  }
};

// Each attempt takes the next outcome: an error number (0: connected), or -1 for a time-out.
class FakeDialer : public Dialer {
 public:
  std::deque<int> outcomes;
  std::vector<std::string> tried;  // the targets as the lines name them

  std::vector<std::optional<TimeLimit>> bounds;  // each attempt's

  std::unique_ptr<Connection> dial(const Target& target, int,
                                   const std::optional<TimeLimit>& bound) override {
    tried.push_back(target.shown);
    bounds.push_back(bound);
    in_addr read{};
    if (!target.address && target.host != "localhost" &&
        text_to_ipv4(target.host.c_str(), &read) != 1) {
      throw ConnectFailed(0);  // as the socket rejects such a text, with no attempt
    }
    const int outcome = outcomes.empty() ? ECONNREFUSED : outcomes.front();
    if (!outcomes.empty()) {
      outcomes.pop_front();
    }
    if (outcome == -1) {
      throw SocketTimeout("Could not connect within 1 s.");
    }
    if (outcome == -2) {
      throw ConnectFailed::tls("certificate verify failed: self-signed certificate");
    }
    if (outcome != 0) {
      throw ConnectFailed(outcome);
    }
    return std::make_unique<FakeConnection>();
  }
};

class FakePause : public Pause {
 public:
  std::chrono::steady_clock::time_point clock{};
  std::vector<microseconds> pauses;

  std::chrono::steady_clock::time_point now() override { return clock; }
  void sleep_for(microseconds span) override {
    pauses.push_back(span);
    clock += span;
  }
};

struct Attempts {
  FakeResolver resolver;
  FakeDialer dialer;
  FakePause pause;
  Connected connect(const Reach& reach) {
    return connect_to_server(reach, resolver, dialer, pause);
  }
};

Reach reach_of(std::string host, bool resolve = true) {
  Reach reach;
  reach.host = std::move(host);
  reach.port = 4000;
  reach.resolve = resolve;
  reach.verbose = true;
  return reach;
}

// Once each: a resolver may give an address twice, as glibc does for localhost.
TEST(Connector, EveryAddressOfANameIsTriedOnceInOrderUntilOneConnects) {
  Attempts run;
  run.resolver.names["rack"] = {{v4(7), v6_loopback(), v4(7), v4(8)}, ""};
  run.dialer.outcomes = {ECONNREFUSED, ENETUNREACH, 0};
  const Connected connected = run.connect(reach_of("rack"));
  ASSERT_NE(connected.connection, nullptr);
  EXPECT_EQ(run.dialer.tried, (std::vector<std::string>{"127.0.0.7", "::1", "127.0.0.8"}));
  // The reasons of a connection that was made in the end are not said.
  EXPECT_TRUE(connected.failure.empty());
}

TEST(Connector, AFailureSaysWhyForEachAddressTried) {
  Attempts run;
  run.resolver.names["rack"] = {{v4(7), v6_loopback()}, ""};
  run.dialer.outcomes = {ECONNREFUSED, -1};
  Reach reach = reach_of("rack");
  reach.port = 4000 + 65536;  // the socket takes the low 16 bits
  const Connected connected = run.connect(reach);
  EXPECT_EQ(connected.connection, nullptr);
  EXPECT_EQ(connected.failure, "Could not connect within 1 s.");
  EXPECT_TRUE(connected.timed_out) << "the last attempt decides the message and the status";
  EXPECT_EQ(connected.reasons,
            (std::vector<std::string>{
                "cmdcon: cannot connect to 127.0.0.7 port 4000: Connection refused\n",
                "cmdcon: cannot connect to ::1 port 4000: no connection in the time allowed\n"}));
  reach.verbose = false;
  EXPECT_TRUE(run.connect(reach).reasons.empty()) << "without -v standard error stays as it was";
}

TEST(Connector, ALookupThatFailsIsOneLineAndNoAttempt) {
  Attempts run;
  for (const bool verbose : {true, false}) {
    Reach reach = reach_of("device01");
    reach.verbose = verbose;
    const Connected connected = run.connect(reach);
    EXPECT_EQ(connected.failure, "Could not bind to port.");
    EXPECT_FALSE(connected.timed_out);
    EXPECT_EQ(connected.reasons,
              verbose ? std::vector<std::string>{"cmdcon: cannot look up device01: Name or "
                                                 "service not known\n"}
                      : std::vector<std::string>{});
  }
  EXPECT_TRUE(run.dialer.tried.empty());
}

TEST(Connector, HostTextsAreReadWithoutLookupWhereTheyAreAddresses) {
  const struct {
    const char* host;
    bool resolve;
    net::Family family;
    const char* tried;   // nullptr: nothing tried
    const char* reason;  // the -v line's end, or the lookup's reason
  } cases[] = {
      {"127.0.0.1", false, net::Family::any, "127.0.0.1", "Connection refused"},
      {"localhost", false, net::Family::any, "127.0.0.1", "Connection refused"},
      {"device01", false, net::Family::any, "device01",
       "not a dotted IPv4 address (names and IPv6 need --resolve)"},
      {"::1", false, net::Family::any, "::1",
       "not a dotted IPv4 address (names and IPv6 need --resolve)"},
      {"127.0.0.1", true, net::Family::any, "127.0.0.1", "Connection refused"},
      {"[::1]", true, net::Family::any, "::1", "Connection refused"},
      {"::1", true, net::Family::v6, "::1", "Connection refused"},
      {"::1", true, net::Family::v4, nullptr, "not an IPv4 address"},
      {"127.0.0.1", true, net::Family::v6, nullptr, "not an IPv6 address"},
      {"127.0.0.01", true, net::Family::any, nullptr, "not a dotted IPv4 address"},
      {"127.1", true, net::Family::any, nullptr, "not a dotted IPv4 address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Attempts run;
    Reach reach = reach_of(c.host, c.resolve);
    reach.family = c.family;
    const Connected connected = run.connect(reach);
    EXPECT_TRUE(run.resolver.asked.empty()) << "looked up";
    ASSERT_EQ(connected.reasons.size(), 1u);
    if (c.tried != nullptr) {
      EXPECT_EQ(run.dialer.tried, std::vector<std::string>{c.tried});
      EXPECT_EQ(connected.reasons[0], "cmdcon: cannot connect to " + std::string(c.tried) +
                                          " port 4000: " + c.reason + "\n");
    } else {
      EXPECT_TRUE(run.dialer.tried.empty());
      EXPECT_EQ(connected.reasons[0],
                "cmdcon: cannot look up " + std::string(c.host) + ": " + c.reason + "\n");
    }
  }
}

TEST(Connector, OneFamilyKeepsToItsAddresses) {
  Attempts run;
  run.resolver.names["rack"] = {{v4(7), v6_loopback()}, ""};
  Reach reach = reach_of("rack");
  reach.family = net::Family::v6;
  run.connect(reach);
  EXPECT_EQ(run.dialer.tried, std::vector<std::string>{"::1"});
}

TEST(Connector, RetriesSoonerAtFirstThenOnceASecondUntilItsTimeIsUp) {
  Attempts run;
  Reach reach = reach_of("127.0.0.1");
  reach.retry = TimeLimit{std::chrono::seconds(3), "3"};
  const Connected connected = run.connect(reach);
  EXPECT_EQ(connected.connection, nullptr);
  EXPECT_EQ(connected.failure, "Could not bind to port.");
  const std::vector<microseconds> expected = {
      milliseconds(50),  milliseconds(100),  milliseconds(200), milliseconds(400),
      milliseconds(800), milliseconds(1000), milliseconds(450)};
  EXPECT_EQ(run.pause.pauses, expected);
  EXPECT_EQ(run.dialer.tried.size(), expected.size() + 1) << "one attempt when the time is up";
  EXPECT_EQ(connected.reasons.size(), 1u) << "the last round's reasons alone";
  // Each attempt is bounded by the time left, so that one that hangs ends with the retries; the
  // last, made as the time is up, still has long enough to hear a refusal.
  std::vector<microseconds> bounds;
  for (const std::optional<TimeLimit>& bound : run.dialer.bounds) {
    ASSERT_TRUE(bound.has_value());
    EXPECT_EQ(bound->seconds, "3");
    bounds.push_back(bound->span);
  }
  EXPECT_EQ(bounds,
            (std::vector<microseconds>{milliseconds(3000), milliseconds(2950), milliseconds(2850),
                                       milliseconds(2650), milliseconds(2250), milliseconds(1450),
                                       milliseconds(450), shortest_attempt}));
  // Without retries an attempt is bounded by nothing but the dialer's own limit.
  Attempts once;
  once.connect(reach_of("127.0.0.1"));
  ASSERT_EQ(once.dialer.bounds.size(), 1u);
  EXPECT_FALSE(once.dialer.bounds[0].has_value());
}

TEST(Connector, RetriesOnlyWhatTryingAgainMayMend) {
  const struct {
    std::deque<int> outcomes;
    std::size_t attempts;
  } cases[] = {
      {{ECONNREFUSED, ECONNREFUSED, 0}, 3},  // comes up on the third attempt
      {{ENETUNREACH, 0}, 2},
      {{-1}, 1},      // a time-out is not nothing listening
      {{EACCES}, 1},  // nor is a refusal by the system
      {{-2}, 1},      // nor a certificate
  };
  for (const auto& c : cases) {
    Attempts run;
    run.dialer.outcomes = c.outcomes;
    Reach reach = reach_of("127.0.0.1");
    reach.retry = TimeLimit{std::chrono::seconds(5), "5"};
    run.connect(reach);
    EXPECT_EQ(run.dialer.tried.size(), c.attempts);
  }
}

TEST(Connector, ATlsFailureIsSaidWithOrWithoutVerbose) {
  for (const bool verbose : {true, false}) {
    Attempts run;
    run.dialer.outcomes = {-2};
    Reach reach = reach_of("127.0.0.1");
    reach.verbose = verbose;
    const Connected connected = run.connect(reach);
    EXPECT_EQ(connected.failure, "Could not bind to port.");
    EXPECT_EQ(connected.reasons, std::vector<std::string>{"cmdcon: TLS: certificate verify "
                                                          "failed: self-signed certificate\n"});
  }
}

}  // namespace

namespace {

std::vector<std::string> lines_of(const ConnectPolicy& policy) {
  std::vector<std::string> lines;
  for (const ConnectPolicy::Reason& reason : policy.reasons()) {
    lines.push_back(reason.line);
  }
  return lines;
}

// The policy alone, as each target of a run of many follows it with its own clock: rounds go on
// while nothing listens, a time-out ends them, and only the last round's reasons are said.
TEST(ConnectPolicy, RoundsGoOnOnlyWhileTryingAgainMayMend) {
  Reach reach = reach_of("h");
  reach.retry = TimeLimit{std::chrono::seconds(5), "5"};
  const std::vector<Target> places{{"h", v4(1), "127.0.0.1"}, {"h", v4(2), "127.0.0.2"}};
  std::chrono::steady_clock::time_point now{};
  ConnectPolicy policy(reach, places, "", now);
  using Kind = ConnectPolicy::Next::Kind;
  for (const int round : {1, 2}) {
    ConnectPolicy::Next next = policy.next(now);
    ASSERT_EQ(next.kind, Kind::attempt);
    EXPECT_EQ(next.place->shown, "127.0.0.1");
    EXPECT_EQ(next.bound->span,
              std::chrono::seconds(5) - (round == 2 ? first_pause : microseconds(0)));
    policy.refused(ConnectFailed(ECONNREFUSED));
    ASSERT_EQ(policy.next(now).kind, Kind::attempt);
    if (round == 1) {
      policy.refused(ConnectFailed(ECONNREFUSED));
      next = policy.next(now);
      ASSERT_EQ(next.kind, Kind::pause);
      EXPECT_EQ(next.pause, first_pause);
      now += next.pause;
    } else {
      policy.timed_out("Could not connect within 5 s.");
    }
  }
  EXPECT_EQ(policy.next(now).kind, Kind::give_up);
  EXPECT_EQ(policy.failure(), "Could not connect within 5 s.");
  EXPECT_TRUE(policy.last_timed_out());
  EXPECT_EQ(lines_of(policy),
            (std::vector<std::string>{
                "cmdcon: cannot connect to 127.0.0.1 port 4000: " + net::error_text(ECONNREFUSED),
                "cmdcon: cannot connect to 127.0.0.2 port 4000: no connection in the time "
                "allowed"}));
}

// TLS's own line is said without -v, and marked so that a run of many, which says it at once,
// does not say it twice; TLS that failed is not tried again.
TEST(ConnectPolicy, ATlsFailureIsSaidAndEndsTheRounds) {
  Reach reach = reach_of("h");
  reach.verbose = false;
  reach.retry = TimeLimit{std::chrono::seconds(5), "5"};
  ConnectPolicy policy(reach, {{"h", v4(1), "127.0.0.1"}}, "", {});
  ASSERT_EQ(policy.next({}).kind, ConnectPolicy::Next::Kind::attempt);
  policy.refused(ConnectFailed::tls("certificate verify failed: self-signed certificate"));
  EXPECT_EQ(policy.next({}).kind, ConnectPolicy::Next::Kind::give_up);
  ASSERT_EQ(policy.reasons().size(), 1u);
  EXPECT_TRUE(policy.reasons()[0].tls);
  EXPECT_EQ(policy.reasons()[0].line,
            "cmdcon: TLS: certificate verify failed: self-signed certificate");
  EXPECT_EQ(policy.failure(), "Could not bind to port.");
}

}  // namespace
