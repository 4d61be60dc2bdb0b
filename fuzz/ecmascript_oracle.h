// The standard library's ECMAScript engine, as the reference for line patterns. Built without
// the fuzzer's coverage, which would otherwise chase the engine's own branches.
#pragma once

#include <memory>
#include <string>

class EcmascriptOracle {
 public:
  // Null when the standard library refuses `pattern`, or would take exponential time on it (a
  // quantified group with a quantifier inside).
  static std::unique_ptr<EcmascriptOracle> of(const std::string& pattern);
  virtual ~EcmascriptOracle() = default;
  virtual bool found_in(const std::string& line) const = 0;
};
