#pragma once
// The run loop and the sizes shared by the benchmarks of the project files, which time one step
// over a quarter, a half and the whole of their synthetic project and report its peak memory.

#include <benchmark/benchmark.h>

#include "support/process_memory.hpp"

namespace corbel::bench {

// Divisors 4, 2 and 1 of the full size (the argument "divisor"), two runs each, in wall-clock
// milliseconds:
//   BENCHMARK(BM_Step)->Apply(corbel::bench::at_three_sizes);
inline void at_three_sizes(benchmark::internal::Benchmark* b) {
  b->Arg(4)->Arg(2)->Arg(1)->ArgName("divisor")->Unit(benchmark::kMillisecond)->Iterations(2);
  b->UseRealTime();
}

// Runs `body` once per iteration, timed, with `memory` measuring each run; `prepare` runs before
// each, outside both the timing and the measure.
template <class Prepare, class Body>
void measured_runs(benchmark::State& state, PeakMemory& memory, Prepare&& prepare, Body&& body) {
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    memory.start();
    state.ResumeTiming();

    body();

    state.PauseTiming();
    memory.stop();
    state.ResumeTiming();
  }
}

template <class Body>
void measured_runs(benchmark::State& state, PeakMemory& memory, Body&& body) {
  measured_runs(
      state, memory, [] {}, body);
}

}  // namespace corbel::bench
