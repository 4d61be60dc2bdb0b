// Tables keyed by an enum, read by the enum's value as their index.
#pragma once

#include <cstddef>

// True when `rows` hold one row for each value of the enum from 0 to `last`, in its order: what a
// table read by index must be, checked where it is written.
template <typename Row, std::size_t size, typename Key>
constexpr bool one_row_each(const Row (&rows)[size], Key Row::*key, Key last) {
  for (std::size_t i = 0; i < size; ++i) {
    if (static_cast<std::size_t>(rows[i].*key) != i) {
      return false;
    }
  }
  return size == static_cast<std::size_t>(last) + 1;
}
