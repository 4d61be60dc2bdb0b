// The reference engine for line patterns.
#include "fuzz/ecmascript_oracle.h"

#include <regex>
#include <vector>

namespace {

class StandardRegex : public EcmascriptOracle {
 public:
  explicit StandardRegex(const std::string& pattern) : regex_(pattern, std::regex::ECMAScript) {}
  bool found_in(const std::string& line) const override { return std::regex_search(line, regex_); }

 private:
  std::regex regex_;
};

// True when a group with a quantifier inside it is itself quantified, as in (a*)* or (?:a+b?)+:
// the standard library's backtracking engine takes time exponential in the line on those, even
// on the short lines it judges here, and would stall the run. Escapes and bracket classes are
// passed over.
bool nests_quantifiers(const std::string& pattern) {
  std::vector<bool> quantified_inside{false};  // for each open group, and the whole pattern
  bool group_just_closed = false, closed_had_quantifier = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    const bool quantifier =
        c == '*' || c == '+' || c == '{' || (c == '?' && i > 0 && pattern[i - 1] != '(');
    if (quantifier) {
      if (group_just_closed && closed_had_quantifier) {
        return true;
      }
      quantified_inside.back() = true;
    }
    group_just_closed = false;
    if (c == '\\') {
      ++i;
    } else if (c == '[') {
      while (i + 1 < pattern.size() && pattern[i + 1] != ']') {
        i += pattern[i + 1] == '\\' ? 2 : 1;
      }
      ++i;
    } else if (c == '(') {
      quantified_inside.push_back(false);
    } else if (c == ')' && quantified_inside.size() > 1) {
      closed_had_quantifier = quantified_inside.back();
      quantified_inside.pop_back();
      quantified_inside.back() = quantified_inside.back() || closed_had_quantifier;
      group_just_closed = true;
    }
  }
  return false;
}

}  // namespace

std::unique_ptr<EcmascriptOracle> EcmascriptOracle::of(const std::string& pattern) {
  if (nests_quantifiers(pattern)) {
    return nullptr;
  }
  try {
    return std::make_unique<StandardRegex>(pattern);
  } catch (const std::regex_error&) {
    return nullptr;
  }
}
