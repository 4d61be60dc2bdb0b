// The simulated target memory: 64 KiB, zero at start, shared by every connection.
#pragma once

#include <array>
#include <cstdint>

class TargetMemory {
 public:
  static constexpr std::uint64_t size = 64 * 1024;

  // True when `count` bytes from `address` lie inside the memory.
  static bool holds(std::uint64_t address, std::uint64_t count) {
    return address <= size && count <= size - address;
  }

  // The caller checks the range with holds() first.
  std::uint8_t read(std::uint64_t address) const { return bytes_[address]; }
  void write(std::uint64_t address, std::uint8_t value) { bytes_[address] = value; }
  void fill(std::uint64_t address, std::uint64_t count, std::uint8_t value);

 private:
  std::array<std::uint8_t, size> bytes_{};
};
