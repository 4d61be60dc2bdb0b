/*
 * Tests the message for a failed start, then a real start.
 */
#include "client/process/socket_library.h"

#include <gtest/gtest.h>

namespace {

// In the second argument the low byte is the major version and the high byte the minor, so 0x001
// reads as 1.0.
TEST(SocketLibrary, SaysWhyItCouldNotBeStarted) {
  EXPECT_EQ(start_failure(0, 0x101), "");
  EXPECT_EQ(start_failure(10091, 0), "WSAStartup failed with error 10091");
  EXPECT_EQ(start_failure(0, 0x202), "version 2.2 was granted, not 1.1");
  EXPECT_EQ(start_failure(0, 0x001), "version 1.0 was granted, not 1.1");
}

TEST(SocketLibrary, StartsForVersionOneOne) {
  const SocketLibrary library;
  EXPECT_TRUE(library.started()) << library.failure();
  EXPECT_EQ(library.failure(), "");
}

}  // namespace
