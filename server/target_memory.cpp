// Bulk work on the target memory.
#include "server/target_memory.h"

#include <algorithm>

void TargetMemory::fill(std::uint64_t address, std::uint64_t count, std::uint8_t value) {
  std::fill_n(bytes_.begin() + static_cast<std::ptrdiff_t>(address), count, value);
}
