// The one bound on every wait in the tests. Generous, because a client under an emulator on a
// busy machine can take seconds to start; a test that would hang fails when it passes.
#pragma once

#include <chrono>

inline constexpr std::chrono::milliseconds wait_limit{30000};
