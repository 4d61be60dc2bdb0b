// The answer to md, made from a copy of the memory taken when the command ran, and produced a
// slice at a time as the connection can take it: a large dump costs its copy and one slice, and
// never holds up the other connections of its thread for long.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "server/radix.h"

class MemoryDump {
 public:
  // `bytes` are the memory from `address` on, as they were.
  MemoryDump(std::uint64_t address, std::vector<std::uint8_t> bytes, Radix radix);

  // Appends the next lines of the dump, at most `lines` of them, to `out`; after the last one
  // the final "Ok". Returns false once everything has been produced.
  bool produce(std::string& out, std::size_t lines);

 private:
  std::uint64_t address_;
  std::vector<std::uint8_t> bytes_;
  Radix radix_;
  std::size_t next_ = 0;  // the first byte not yet shown
};
