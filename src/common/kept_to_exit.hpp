#pragma once
// Values a command is done with, kept until the process exits instead of destroyed. Freeing an
// access graph or a parse cache of millions of small blocks one by one costs a short command a
// noticeable share of its time, while the exit hands the memory back at once. Only for values
// whose destruction does nothing but free memory, and only at the end of a command: a value kept
// here is never freed, so a long-running loop must not keep one per round.
//
//   std::cout << report(outcome);
//   keep_to_exit(std::move(outcome));

#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace corbel {

namespace detail {

struct KeptValues {
  std::mutex mutex;
  std::vector<std::shared_ptr<const void>> values;
};

// Never destroyed; what it holds stays reachable, so a leak checker does not count it.
inline KeptValues& kept_values() {
  static auto* kept = new KeptValues;
  return *kept;
}

}  // namespace detail

template <class T>
void keep_to_exit(T&& value) {
  auto held = std::make_shared<const std::decay_t<T>>(std::forward<T>(value));
  auto& kept = detail::kept_values();
  std::lock_guard lock(kept.mutex);
  kept.values.push_back(std::move(held));
}

}  // namespace corbel
