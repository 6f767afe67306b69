#pragma once
// Measures shared by the benchmarks of effective-permission matrices: the cells of a matrix, the
// start of a memory measurement and the time of one step.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <optional>

#include "core/connectors/connector_data.hpp"

namespace corbel::bench {

// The cells of all rows.
std::size_t cell_count(const core::connectors::LocalEffectivePermissions& matrix);

// Hands the memory of earlier runs back and resets the peak, so that the next peak covers only
// what follows; gives the resident size in MiB at that point.
double start_memory_measure();

// The time `f` takes, in milliseconds.
template <class F>
double time_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Runs `build` once per iteration of the benchmark and hands each result to `look`, both timed;
// frees the result outside the timing and sets the counter "free_ms" to the mean time that took.
template <class Build, class Look>
void time_builds(benchmark::State& state, Build&& build, Look&& look) {
  double free_ms = 0;
  for (auto _ : state) {
    std::optional result(build());
    look(*result);
    benchmark::DoNotOptimize(*result);
    state.PauseTiming();
    free_ms += time_ms([&] { result.reset(); });
    state.ResumeTiming();
  }
  state.counters["free_ms"] = free_ms / static_cast<double>(state.iterations());
}

}  // namespace corbel::bench
