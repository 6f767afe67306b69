#pragma once
// The one way a hash is made of several values: each value folded into the hash so far
// (FNV-1a's step, a whole word at a time), starting from the number of values.
//
//   std::size_t h = list.size();
//   for (const auto v : list) h = hash_mix(h, v);

#include <cstddef>
#include <cstdint>
#include <vector>

namespace corbel {

constexpr std::size_t hash_mix(std::size_t hash, std::size_t value) {
  return (hash ^ value) * 0x100000001B3ull;
}

// The hash of a list of numbers, for maps keyed by such lists.
struct NumberListHash {
  std::size_t operator()(const std::vector<std::uint32_t>& list) const noexcept {
    std::size_t h = list.size();
    for (const auto v : list) h = hash_mix(h, v);
    return h;
  }
};

}  // namespace corbel
