#pragma once
// Reading many project files at once. Reading and parsing one small YAML file is independent of
// every other, so walks over the asset and user files hand them to several threads and then take
// the results in walk order: the results, and the first error in walk order, are those of a
// one-by-one walk.

#include <cstddef>

namespace corbel::core::config::files {

// How many files are read and parsed at once: one per core, at most sixteen.
std::size_t file_read_threads();

}  // namespace corbel::core::config::files
