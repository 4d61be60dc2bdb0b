// Line patterns and the line judge, both fuzzed. The input's first bytes build a pattern from
// pieces of ECMAScript, anchored or not; the rest is an answer over a small alphabet, stretched
// so that lines grow long. Three references must agree: the standard library's ECMAScript engine
// on every short line, the pattern run over each whole line, and the judge fed the answer in
// random receives, which after every receive must say what the answer so far ends with.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client/core/line_judge.h"
#include "fuzz/ecmascript_oracle.h"

namespace {

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

constexpr std::string_view pieces[] = {
    "a",   "b",   "K",   "O",   " ",   ".",   "^",     "$",    "|",    "(",    ")",
    "(?:", "*",   "+",   "?",   "*?",  "{2}", "{1,3}", "{0,}", "[ab]", "[^a]", "[a-c ]",
    "\\d", "\\w", "\\s", "\\S", "\\b", "\\B", "1",     "\\r",  "OK",   ".*"};
constexpr char alphabet[] = {'a', 'b', 'K', 'O', ' ', '1', '\n', '\r'};

// A line short enough for the standard library's backtracking engine to judge at once.
constexpr std::size_t short_line = 12;

struct Fuzzed {
  std::optional<LinePattern> pattern;
  std::unique_ptr<EcmascriptOracle> reference;  // none where the standard library refuses it
};

Fuzzed pattern_of(const std::uint8_t* data, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    text += pieces[data[i] % std::size(pieces)];
  }
  Fuzzed fuzzed;
  try {
    fuzzed.pattern.emplace(text);
  } catch (const PatternError&) {
    return fuzzed;
  }
  fuzzed.reference = EcmascriptOracle::of(text);
  return fuzzed;
}

// Judged whole: by its last line, when it ends in a line feed.
LineJudge::Verdict judged_whole(const LinePattern& pattern, std::string_view arrived) {
  if (arrived.empty() || arrived.back() != '\n') {
    return LineJudge::Verdict::none;
  }
  arrived.remove_suffix(1);
  const std::size_t before = arrived.rfind('\n');
  std::string_view line = before == std::string_view::npos ? arrived : arrived.substr(before + 1);
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  return pattern.found_in(line) ? LineJudge::Verdict::end : LineJudge::Verdict::none;
}

// The first few lines only: the reference engine is slow to run under the sanitizers.
void check_short_lines(const Fuzzed& fuzzed, std::string_view answer) {
  for (int lines = 0; lines < 4 && !answer.empty(); ++lines) {
    const std::size_t end = std::min(answer.find('\n'), answer.size());
    const std::string line(answer.substr(0, std::min(end, short_line)));
    require(fuzzed.pattern->found_in(line) == fuzzed.reference->found_in(line));
    answer.remove_prefix(std::min(end + 1, answer.size()));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) {
    return 0;
  }
  const std::size_t pattern_pieces = std::min<std::size_t>(data[0] % 12, size - 3);
  std::uint32_t state = data[1] | 1u;
  const std::size_t stretch = 1 + data[2] % 10;
  const Fuzzed fuzzed = pattern_of(data + 3, pattern_pieces);
  if (!fuzzed.pattern) {
    return 0;
  }
  std::string answer;
  for (std::size_t i = 3 + pattern_pieces; i < size; ++i) {
    const char c = alphabet[data[i] % std::size(alphabet)];
    answer.append(c == '\n' ? 1 : (data[i] >> 3) % stretch + 1, c);
  }
  if (fuzzed.reference) {
    check_short_lines(fuzzed, answer);
  }
  LineJudge judge(&*fuzzed.pattern, nullptr);
  for (std::size_t at = 0; at < answer.size();) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t piece = std::min<std::size_t>(1 + state % 700, answer.size() - at);
    const LineJudge::Verdict verdict = judge.take(std::string_view(answer).substr(at, piece));
    at += piece;
    require(verdict == judged_whole(*fuzzed.pattern, std::string_view(answer).substr(0, at)));
  }
  return 0;
}
