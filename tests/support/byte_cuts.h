// The bytes a server sends, cut three ways for a test: whole, one at a time, and in random pieces
// of one to five bytes, from a generator whose seed the trace names.
#pragma once

#include <cstddef>
#include <random>
#include <string>
#include <vector>

inline constexpr int cut_ways = 3;

inline std::vector<std::string> cut(const std::string& bytes, int how, std::mt19937& random) {
  if (how == 0) {
    return {bytes};
  }
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t size =
        how == 1 ? 1 : std::uniform_int_distribution<std::size_t>(1, 5)(random);
    pieces.push_back(bytes.substr(at, size));
    at += size;
  }
  return pieces;
}

// How the bytes were cut, for a test's trace.
inline std::string cut_name(int how, unsigned seed) {
  return how == 0 ? "whole" : how == 1 ? "byte by byte" : "random, seed " + std::to_string(seed);
}
