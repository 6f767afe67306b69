#include "support/process_memory.hpp"

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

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

void PeakMemory::start() {
  ::malloc_trim(0);
  base_mib_ = proc_status_mib("VmRSS:");
  reset_ok_ = reset_peak_rss() && reset_ok_;
}

void PeakMemory::stop() { peak_mib_ = std::max(peak_mib_, proc_status_mib("VmHWM:") - base_mib_); }

}  // namespace corbel::bench
