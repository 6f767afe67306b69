/*
 * Points callers at the original tree until for_change() first runs a given stage, then at the
 * copy, translating paths by swapping one root for the other.
 */
#include "core/config/files/tree_changes.hpp"

#include <utility>

namespace corbel::core::config::files {

TreeChanges::TreeChanges(std::filesystem::path tree, Stage stage)
    : original_(std::move(tree)), stage_(std::move(stage)) {}

const fs::ConfinedDir& TreeChanges::for_change() {
  if (!copy_ && stage_) copy_.emplace(stage_());
  return current();
}

std::filesystem::path TreeChanges::current(const std::filesystem::path& path) const {
  if (!copy_) return path;
  // Purely textual: with roots /p/users and /p/copy, /p/users/a.yml becomes /p/copy/a.yml.
  return copy_->root() / path.lexically_relative(original_.root());
}

std::filesystem::path TreeChanges::shown(const std::filesystem::path& path) const {
  if (!copy_) return path;
  return original_.root() / path.lexically_relative(copy_->root());
}

}  // namespace corbel::core::config::files
