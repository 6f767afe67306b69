#pragma once
// The matchers the explore walks use: one edge kind each, and node kinds for passing through and
// reporting; and the membership walks that the user and group routes share.

#include "core/graph/access_graph.hpp"
#include "explore/server/router.hpp"

namespace corbel::explore {

inline bool is_group_node(const core::model::CorbelNode& n) {
  return n.kind() == core::model::NodeKind::Group;
}
inline bool is_user_node(const core::model::CorbelNode& n) {
  return n.kind() == core::model::NodeKind::User;
}
inline bool is_asset_node(const core::model::CorbelNode& n) {
  return n.kind() == core::model::NodeKind::Asset;
}

// The groups that `member` (a user or a group) belongs to directly: the far ends of its MemberOf
// edges (a MemberOf edge leads from a member to its group), as a list of summaries.
HttpResponse direct_groups_answer(const core::graph::AccessGraph& g, core::model::NodeIndex member);

// The groups that `member` belongs to through at least one other group, each with every simple
// chain of two or more MemberOf edges; a group reached only directly is not listed.
HttpResponse inherited_groups_answer(const core::graph::AccessGraph& g,
                                     core::model::NodeIndex member);

}  // namespace corbel::explore
