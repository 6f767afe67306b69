#include "explore/api/walks.hpp"

#include "explore/api/records.hpp"

namespace corbel::explore {

using core::graph::AccessGraph;
using core::graph::edges_of;
using core::model::EdgeType;
using core::model::GroupIndex;
using core::model::NodeIndex;

HttpResponse direct_groups_answer(const AccessGraph& g, NodeIndex member) {
  auto groups = g.get_matching_descendants<GroupIndex>(member, edges_of({EdgeType::MemberOf}),
                                                       is_group_node, std::nullopt, 1);
  return json_response(compact(summaries_json(g, groups)));
}

HttpResponse inherited_groups_answer(const AccessGraph& g, NodeIndex member) {
  auto found = g.get_matching_paths_to_descendants(member, edges_of({EdgeType::MemberOf}),
                                                   is_group_node, is_group_node, 2, std::nullopt);
  return json_response(nodes_with_paths_text(g, found));
}

}  // namespace corbel::explore
