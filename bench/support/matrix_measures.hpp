#pragma once
// Measures shared by the benchmarks of effective-permission matrices: the cells of a matrix, a
// memory measurement and the timed build of a result.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <optional>

#include "core/connectors/connector_data.hpp"
#include "support/timing.hpp"

namespace corbel::bench {

// The cells of all rows.
std::size_t cell_count(const core::connectors::LocalEffectivePermissions& matrix);

// Hands the memory of earlier runs back and resets the peak, so that the next peak covers only
// what follows; gives the resident size in MiB at that point.
double start_memory_measure();

// Sets the counters "peak_added_MiB" (the peak since start_memory_measure() gave `before`, above
// it) and "process_peak_MiB" (that peak, of the whole process).
void report_peak_memory(benchmark::State& state, double before);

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
