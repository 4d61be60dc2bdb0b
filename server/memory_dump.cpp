// Formatting a memory dump, 16 bytes a line.
#include "server/memory_dump.h"

#include <algorithm>

namespace {

constexpr std::size_t bytes_per_line = 16;

}  // namespace

MemoryDump::MemoryDump(std::uint64_t address, std::vector<std::uint8_t> bytes, Radix radix)
    : address_(address), bytes_(std::move(bytes)), radix_(radix) {}

bool MemoryDump::produce(std::string& out, std::size_t lines) {
  for (; lines > 0 && next_ < bytes_.size(); --lines) {
    out += format_padded(address_ + next_, radix_, 16) + ":";
    // The last line may be short: for 20 bytes the second line ends at min(32, 20) = 20, so next_
    // never passes the end.
    const std::size_t end = std::min(next_ + bytes_per_line, bytes_.size());
    for (; next_ < end; ++next_) {
      out += " " + format_padded(bytes_[next_], radix_, 8);
    }
    out += "\n";
  }
  if (next_ < bytes_.size()) {
    return true;
  }
  // An empty dump comes straight here. The caller must stop at false, since another call would
  // append "Ok" again.
  out += "Ok";
  return false;
}
