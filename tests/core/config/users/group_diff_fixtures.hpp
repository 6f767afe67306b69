/*
 * Builds the expected diffs that tests compare with computed ones. Each builder takes the
 * connector from the group name's own origin, so a test states it once, inside the node.
 */
#pragma once
// Group diffs for the tests: one of each kind on the group node's own connector.

#include <utility>

#include "core/translate/global_diff_types.hpp"

namespace corbel::core::config::users::fixtures {

using translate::GroupDiff;
using translate::GroupDiffDetails;
using translate::GroupNameSet;
using translate::NodeName;

// The node must hold a model::GroupName, because the result of get_if is dereferenced unchecked;
// the same holds for remove and modify.
inline GroupDiff add(const NodeName& node, GroupNameSet member_of = {}) {
  return {.group = node,
          .connector = node.get_if<model::GroupName>()->origin,
          .details = GroupDiffDetails::Add{.member_of = std::move(member_of)}};
}
inline GroupDiff remove(const NodeName& node) {
  return {.group = node,
          .connector = node.get_if<model::GroupName>()->origin,
          .details = GroupDiffDetails::Remove{}};
}
// Argument order matters: both sets have the same type, so swapped arguments would still compile.
inline GroupDiff modify(const NodeName& node, GroupNameSet added, GroupNameSet removed) {
  return {.group = node,
          .connector = node.get_if<model::GroupName>()->origin,
          .details =
              GroupDiffDetails::Modify{.added = std::move(added), .removed = std::move(removed)}};
}

}  // namespace corbel::core::config::users::fixtures
