// Micro-benchmarks of the client's pure steps: the host text conversion, the line split, and line
// patterns judging a line of 1 MiB that a backtracking engine takes minutes over or overflows its
// stack on (the target: each in under 20 ms, on Linux and under Wine).
#include <benchmark/benchmark.h>

#include <string>

#include "client/core/input_line.h"
#include "client/core/line_judge.h"
#include "net/ipv4_text.h"

namespace {

void text_to_ipv4_dotted(benchmark::State& state) {
  in_addr address{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(text_to_ipv4("127.100.200.255", &address));
  }
}
BENCHMARK(text_to_ipv4_dotted);

void text_to_ipv4_localhost(benchmark::State& state) {
  in_addr address{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(text_to_ipv4("localhost", &address));
  }
}
BENCHMARK(text_to_ipv4_localhost);

void split_redirect_line(benchmark::State& state) {
  const std::string line =
      std::string(static_cast<std::size_t>(state.range(0)), 'c') + "   >   answer.txt  ";
  for (auto _ : state) {
    benchmark::DoNotOptimize(split_redirect(line));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK(split_redirect_line)->Arg(8)->Arg(200)->Arg(200000);

void split_plain_line(benchmark::State& state) {
  const std::string line = "md 0x1000 256";
  for (auto _ : state) {
    benchmark::DoNotOptimize(split_redirect(line));
  }
}
BENCHMARK(split_plain_line);

// The line arrives in receives of 500 bytes, as the client reads them, and ends with its line feed.
void judge_mebibyte_line(benchmark::State& state, const char* pattern, char filler) {
  const LinePattern end_line(pattern);
  std::string line(1 << 20, filler);
  line.back() = '!';
  line += '\n';
  for (auto _ : state) {
    LineJudge judge(&end_line, nullptr);
    for (std::size_t at = 0; at < line.size(); at += 500) {
      benchmark::DoNotOptimize(judge.take(std::string_view(line).substr(at, 500)));
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK_CAPTURE(judge_mebibyte_line, a_or_a_repeated, "^(a|a)*$", 'a')
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(judge_mebibyte_line, a_repeated_repeated, "(a+)+$", 'a')
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(judge_mebibyte_line, anything_then_ok, ".*OK$", 'a')
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(judge_mebibyte_line, a_or_b_repeated, "^(a|b)*$", 'b')
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
