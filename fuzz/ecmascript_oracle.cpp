// The reference engine for line patterns.
#include "fuzz/ecmascript_oracle.h"

#include <regex>

namespace {

class StandardRegex : public EcmascriptOracle {
 public:
  explicit StandardRegex(const std::string& pattern) : regex_(pattern, std::regex::ECMAScript) {}
  bool found_in(const std::string& line) const override { return std::regex_search(line, regex_); }

 private:
  std::regex regex_;
};

}  // namespace

std::unique_ptr<EcmascriptOracle> EcmascriptOracle::of(const std::string& pattern) {
  try {
    return std::make_unique<StandardRegex>(pattern);
  } catch (const std::regex_error&) {
    return nullptr;
  }
}
