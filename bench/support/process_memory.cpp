#include "support/process_memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <string>

// jemalloc's control interface; null unless the benchmark is linked with jemalloc.
extern "C" int mallctl(const char* name, void* old_value, std::size_t* old_size, void* new_value,
                       std::size_t new_size) __attribute__((weak));

namespace corbel::bench {

double proc_status_mib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::strlen(key))) / 1024.0;
  }
  return 0;
}

bool reset_peak_rss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

void release_free_memory() {
  if (mallctl != nullptr) {
    // Every arena at once (jemalloc's MALLCTL_ARENAS_ALL).
    mallctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
    return;
  }
  ::malloc_trim(0);
}

void PeakMemory::start() {
  release_free_memory();
  base_mib_ = proc_status_mib("VmRSS:");
  reset_ok_ = reset_peak_rss() && reset_ok_;
}

void PeakMemory::stop() { peak_mib_ = std::max(peak_mib_, proc_status_mib("VmHWM:") - base_mib_); }

}  // namespace corbel::bench
