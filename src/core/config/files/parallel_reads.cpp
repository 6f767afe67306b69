#include "core/config/files/parallel_reads.hpp"

#include <algorithm>
#include <thread>

namespace corbel::core::config::files {

std::size_t file_read_threads() {
  constexpr std::size_t kMaxThreads = 16;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxThreads);
}

}  // namespace corbel::core::config::files
