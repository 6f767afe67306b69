/*
 * Answers both membership questions by walking MemberOf edges from a node and writing the groups
 * found as JSON.
 */
#include "explore/api/walks.hpp"

#include "core/graph/queries/reachability.hpp"
#include "explore/api/answer_json.hpp"

namespace corbel::explore {

using core::graph::AccessGraph;
using core::model::EdgeType;
using core::model::GroupIndex;
using core::model::NodeIndex;

HttpResponse direct_groups_answer(const AccessGraph& g, NodeIndex member) {
  // The final 1 stops the walk after one edge, so the parents of a direct group stay out.
  auto groups = queries::matching_descendants<GroupIndex>(
      g, member, queries::edges_of({EdgeType::MemberOf}), is_group_node, std::nullopt, 1);
  return json_response(compact(summaries_json(g, groups)));
}

HttpResponse inherited_groups_answer(const AccessGraph& g, NodeIndex member) {
  // Starts at two edges with no upper bound, and passes through groups alone.
  auto found =
      queries::matching_paths_to_descendants(g, member, queries::edges_of({EdgeType::MemberOf}),
                                             is_group_node, is_group_node, 2, std::nullopt);
  return json_response(nodes_with_paths_text(g, found));
}

}  // namespace corbel::explore
