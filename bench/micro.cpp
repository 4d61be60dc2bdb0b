// Micro-benchmarks of the client's pure steps: the host text conversion and the line split. Line
// patterns have a benchmark of their own that builds for Windows too (patterns.cpp).
#include <benchmark/benchmark.h>

#include <string>

#include "client/core/input_line.h"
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

}  // namespace

BENCHMARK_MAIN();
