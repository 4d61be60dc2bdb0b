// The line judge fed an answer in random receives, against a reference that judges all that has
// arrived at once: after every receive both must say the same, whatever the cuts and however
// long the lines (the first bytes of the input choose the cuts and stretch the text, so that
// lines pass the 4096 bytes a pattern sees).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "client/core/line_judge.h"

namespace {

void require(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// Anchored, so that a long line costs a run little: one that sees the start of a line, one that
// sees all of a short one, and so whether its carriage return was taken off.
const LinePattern end_line("^a");
const LinePattern error_line("^b$");

// All that has arrived, judged whole: by its last line, when it ends in a line feed.
LineJudge::Verdict reference(std::string_view arrived) {
  if (arrived.empty() || arrived.back() != '\n') {
    return LineJudge::Verdict::none;
  }
  arrived.remove_suffix(1);
  const std::size_t before = arrived.rfind('\n');
  std::string_view line = before == std::string_view::npos ? arrived : arrived.substr(before + 1);
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  line = line.substr(0, std::min(line.size(), LineJudge::seen_of_a_line));
  if (error_line.found_in(line)) {
    return LineJudge::Verdict::error;
  }
  return end_line.found_in(line) ? LineJudge::Verdict::end : LineJudge::Verdict::none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) {
    return 0;
  }
  std::uint32_t state = data[0] | 1u;
  const std::size_t stretch = 1 + data[1] % 10;
  std::string answer;
  for (std::size_t i = 2; i < size; ++i) {
    answer.append(data[i] == '\n' ? 1 : stretch, static_cast<char>(data[i]));
  }
  LineJudge judge(&end_line, &error_line);
  for (std::size_t at = 0; at < answer.size();) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    const std::size_t piece = std::min<std::size_t>(1 + state % 700, answer.size() - at);
    const LineJudge::Verdict verdict = judge.take(std::string_view(answer).substr(at, piece));
    at += piece;
    require(verdict == reference(std::string_view(answer).substr(0, at)));
  }
  return 0;
}
