#pragma once
// Wall-clock times of benchmark steps, in milliseconds.

#include <chrono>

namespace corbel::bench {

// The time since `start`.
inline double elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// The time `f` takes.
template <class F>
double time_ms(F&& f) {
  const auto start = std::chrono::steady_clock::now();
  f();
  return elapsed_ms(start);
}

}  // namespace corbel::bench
