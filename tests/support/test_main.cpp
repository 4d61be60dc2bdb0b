// The main of every test program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // A client under test that ends early closes the pipes and sockets the tests write to; the
  // tests see that as a failed write rather than being killed by SIGPIPE. Set here once for
  // the whole program, so no helper changes it behind a test's back.
#ifdef SIGPIPE
  std::signal(SIGPIPE, SIG_IGN);
#endif
  const int status = RUN_ALL_TESTS();
  // A filter that selects nothing must not pass for a run in which everything passed.
  if (!GTEST_FLAG_GET(list_tests) && testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no test ran\n");
    return 1;
  }
  return status;
}
