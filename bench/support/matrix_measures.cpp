#include "support/matrix_measures.hpp"

#include "support/process_memory.hpp"

namespace corbel::bench {

std::size_t cell_count(const core::connectors::LocalEffectivePermissions& matrix) {
  std::size_t cells = 0;
  for (const auto& [user, row] : matrix) cells += row.size();
  return cells;
}

double start_memory_measure() {
  release_free_memory();
  reset_peak_rss();
  return proc_status_mib("VmRSS:");
}

void report_peak_memory(benchmark::State& state, double before) {
  const double peak = proc_status_mib("VmHWM:");
  state.counters["peak_added_MiB"] = peak - before;
  state.counters["process_peak_MiB"] = peak;
}

}  // namespace corbel::bench
