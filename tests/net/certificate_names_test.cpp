/*
 * Runs a table of patterns and hosts through net::certificate_name_matches and compares each
 * answer with the row's expected one, using no certificate or connection.
 */
#include "net/tls/certificate_names.h"

#include <gtest/gtest.h>

namespace {

// Letter case and a final dot on either side make no difference, yet two empty names do not match.
// "*.0.0.1" has labels enough for a wildcard, but must still not match the address 127.0.0.1.
TEST(CertificateNames, MatchAsOpenSslMatchesThem) {
  const struct {
    const char* pattern;
    const char* host;
    bool matches;
  } cases[] = {
      {"localhost", "localhost", true},
      {"LocalHost", "localhost", true},
      {"router.example", "router.example.", true},
      {"router.example.", "router.example", true},
      {"router.example", "router.example.net", false},
      {"router.example", "other.example", false},
      {"", "", false},
      // A wildcard stands for one whole first label, under a name of two labels or more.
      {"*.lab.example", "r1.lab.example", true},
      {"*.lab.example", "R1.LAB.example", true},
      {"*.lab.example", "lab.example", false},
      {"*.lab.example", "a.r1.lab.example", false},
      {"*.lab.example", ".lab.example", false},
      {"*.example", "r1.example", false},
      {"r*.lab.example", "r1.lab.example", false},
      {"*.*.example", "a.b.example", false},
      {"r1.*.example", "r1.lab.example", false},
      {"*.0.0.1", "127.0.0.1", false},
  };
  for (const auto& c : cases) {
    // EXPECT_EQ lets the loop go on after a mismatch, so one run reports every failing pair.
    EXPECT_EQ(net::certificate_name_matches(c.pattern, c.host), c.matches)
        << c.pattern << " for " << c.host;
  }
}

}  // namespace
