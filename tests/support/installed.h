// What a test needs from the system beyond the build: a program, or a Python module, from a
// Debian package. Outside CI a test whose need is not met is skipped, naming the package to
// install; where CMDCON_NO_SKIPS is set, as .ci/run sets it, that is a failure, so that CI runs
// every test.
#pragma once

#include <gtest/gtest.h>

#include <string>

// True when `program` can be run: a path that exists, or a name found on the PATH.
bool program_installed(const std::string& program);

// True when the system's Python imports `module`.
bool python_module_installed(const std::string& module);

// True unless CMDCON_NO_SKIPS is set.
bool skips_allowed();

// In a test's body or a SetUp: skips the test when `installed` is false, or fails it where skips
// are not allowed.
#define REQUIRE_INSTALLED(installed, package)                                               \
  do {                                                                                      \
    if (!(installed)) {                                                                     \
      if (skips_allowed()) {                                                                \
        GTEST_SKIP() << "needs " << (package) << " (apt-get install " << (package) << ")";  \
      }                                                                                     \
      FAIL() << (package) << " is not installed, and CMDCON_NO_SKIPS says that every test " \
             << "must run";                                                                 \
    }                                                                                       \
  } while (false)

// In a test's body: skips the test, or fails it where skips are not allowed, when `runs` is
// false because `what` cannot run without root and the tests run as a normal user.
#define REQUIRE_ROOT(runs, what)                                                            \
  do {                                                                                      \
    if (!(runs)) {                                                                          \
      if (skips_allowed()) {                                                                \
        GTEST_SKIP() << "needs root: " << (what) << " cannot run as a normal user";         \
      }                                                                                     \
      FAIL() << (what) << " needs root, and CMDCON_NO_SKIPS says that every test must run"; \
    }                                                                                       \
  } while (false)
