#pragma once
// The matchers the explore walks use: one edge kind each, and node kinds for passing through and
// reporting.

#include "core/graph/access_graph.hpp"

namespace corbel::explore {

inline bool is_group_node(const core::access_graph::CorbelNode& n) {
  return n.kind() == core::access_graph::NodeKind::Group;
}
inline bool is_user_node(const core::access_graph::CorbelNode& n) {
  return n.kind() == core::access_graph::NodeKind::User;
}
inline bool is_asset_node(const core::access_graph::CorbelNode& n) {
  return n.kind() == core::access_graph::NodeKind::Asset;
}

}  // namespace corbel::explore
