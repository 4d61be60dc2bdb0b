// Judges a line of 1 MiB against line patterns that a backtracking engine takes minutes over or
// overflows its stack on, and prints the best and the median time of each. It has no library of
// its own, so that it builds for Windows too and runs under Wine: the target is 20 ms a pattern
// on both.
//   bench_patterns [RUNS]      (default 20)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/core/line_judge.h"

namespace {

struct Case {
  const char* pattern;
  char filler;  // what the line is made of, all but its last byte '!'
};

constexpr Case cases[] = {
    {"^(a|a)*$", 'a'},
    {"(a+)+$", 'a'},
    {".*OK$", 'a'},
    {"^(a|b)*$", 'b'},
};

// One judgment of the whole line, arriving in receives of 500 bytes as the client reads them; the
// count of ends seen keeps the work from being optimised away.
double judge_once(const LinePattern& pattern, std::string_view line, int& ends) {
  const auto began = std::chrono::steady_clock::now();
  LineJudge judge(&pattern, nullptr);
  for (std::size_t at = 0; at < line.size(); at += 500) {
    ends += judge.take(line.substr(at, 500)) != LineJudge::Verdict::none ? 1 : 0;
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
      .count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::printf("a line of 1 MiB in receives of 500 bytes, %d runs each\n", runs);
  std::printf("%-12s %9s %9s\n", "pattern", "best ms", "median ms");
  int ends = 0;
  for (const Case& c : cases) {
    const LinePattern pattern(c.pattern);
    std::string line(1 << 20, c.filler);
    line.back() = '!';
    line += '\n';
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      times.push_back(judge_once(pattern, line, ends));
    }
    std::sort(times.begin(), times.end());
    std::printf("%-12s %9.2f %9.2f\n", c.pattern, times.front(), times[times.size() / 2]);
  }
  return ends == 0 ? 0 : 1;  // no line here ends an answer
}
