#pragma once
// The counts of a generated account at a scale: rounded, and at least one.

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace corbel::bench {

inline std::size_t scaled_count(std::size_t count, double scale) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(count * scale)));
}

}  // namespace corbel::bench
