/*
 * Turns each processed record into the graph node it stands for and the edges of its relations. A
 * record's relation sets go through insert_pairs, and from there to the graph layer's
 * insert_edge_pair, which adds each edge together with its inverse. Default policies differ: what
 * they govern is searched for in a graph, so their edges can be built only after the other
 * records' nodes and edges are in it.
 */
#include "core/connectors/processed_nodes.hpp"

#include <exception>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "core/graph/access_graph.hpp"

namespace corbel::core::connectors {

using access_graph::AssetAttributes;
using access_graph::DefaultPolicyAttributes;
using access_graph::EdgeType;
using access_graph::GroupAttributes;
using access_graph::node_id_for;
using access_graph::PolicyAttributes;
using access_graph::TagAttributes;
using access_graph::UserAttributes;

namespace {

constexpr std::string_view kLogTarget = "corbel_core::connectors::processed_nodes";

// An empty target set adds nothing. A user with two groups in member_of gets four edges here: one
// MemberOf to each group and one inverse back from each.
void insert_pairs(EdgeSet& edges, const NodeName& from, const NodeNameSet& targets,
                  EdgeType edge_type) {
  for (const auto& to : targets) insert_edge_pair(edges, from, to, edge_type);
}

// The edges of an asset's relations; shared by assets and references to assets.
EdgeSet asset_edges(const NodeName& name, const NodeNameSet& governed_by,
                    const NodeNameSet& child_of, const NodeNameSet& parent_of,
                    const NodeNameSet& derived_from, const NodeNameSet& derived_to,
                    const NodeNameSet& tagged_as) {
  // The six relation sets share one type, so arguments swapped by a caller would still compile and
  // give edges of the wrong type; keep the order of both callers in step with the parameters.
  EdgeSet edges;
  insert_pairs(edges, name, governed_by, EdgeType::GovernedBy);
  insert_pairs(edges, name, child_of, EdgeType::ChildOf);
  insert_pairs(edges, name, parent_of, EdgeType::ParentOf);
  insert_pairs(edges, name, derived_from, EdgeType::DerivedFrom);
  insert_pairs(edges, name, derived_to, EdgeType::DerivedTo);
  insert_pairs(edges, name, tagged_as, EdgeType::TaggedAs);
  return edges;
}

}  // namespace

void insert_edge_pair(EdgeSet& edges, const NodeName& from, const NodeName& to,
                      EdgeType edge_type) {
  // The inverse type is chosen by the graph layer, so no caller here names it.
  access_graph::insert_edge_pair(edges, CorbelEdge{from, to, edge_type});
}

CorbelNode ProcessedUser::get_node() const {
  // No id is passed here, unlike for the other nodes, which take theirs from node_id_for(name).
  return UserAttributes::new_user(name, identifiers, metadata, connector);
}

EdgeSet ProcessedUser::get_edges() const {
  EdgeSet edges;
  insert_pairs(edges, name, member_of, EdgeType::MemberOf);
  insert_pairs(edges, name, granted_by, EdgeType::GrantedFrom);
  return edges;
}

CorbelNode ProcessedGroup::get_node() const {
  return GroupAttributes{name, node_id_for(name), metadata, {connector}};
}

EdgeSet ProcessedGroup::get_edges() const {
  EdgeSet edges;
  insert_pairs(edges, name, member_of, EdgeType::MemberOf);
  // Both member sets give Includes, so the edge type alone does not tell a user from a nested
  // group.
  insert_pairs(edges, name, includes_users, EdgeType::Includes);
  insert_pairs(edges, name, includes_groups, EdgeType::Includes);
  insert_pairs(edges, name, granted_by, EdgeType::GrantedFrom);
  return edges;
}

CorbelNode ProcessedAsset::get_node() const {
  return AssetAttributes{name, node_id_for(name), asset_type, metadata, {connector}};
}

EdgeSet ProcessedAsset::get_edges() const {
  return asset_edges(name, governed_by, child_of, parent_of, derived_from, derived_to, tagged_as);
}

// The reference's metadata takes no part in its edges.
EdgeSet ProcessedAssetReference::get_edges() const {
  return asset_edges(name, governed_by, child_of, parent_of, derived_from, derived_to, tagged_as);
}

CorbelNode ProcessedTag::get_node() const {
  return TagAttributes{name,       node_id_for(name),      description,
                       value,      pass_through_hierarchy, pass_through_lineage,
                       {connector}};
}

EdgeSet ProcessedTag::get_edges() const {
  EdgeSet edges;
  insert_pairs(edges, name, applied_to, EdgeType::AppliedTo);
  insert_pairs(edges, name, governed_by, EdgeType::GovernedBy);
  // A removal does not cancel an application: a target in both applied_to and removed_from gets
  // both pairs of edges.
  insert_pairs(edges, name, removed_from, EdgeType::RemovedFrom);
  return edges;
}

CorbelNode ProcessedPolicy::get_node() const {
  return PolicyAttributes{
      name,       node_id_for(name), privileges, pass_through_hierarchy, pass_through_lineage,
      {connector}};
}

EdgeSet ProcessedPolicy::get_edges() const {
  EdgeSet edges;
  insert_pairs(edges, name, governs_assets, EdgeType::Governs);
  insert_pairs(edges, name, governs_tags, EdgeType::Governs);
  insert_pairs(edges, name, granted_to_groups, EdgeType::GrantedTo);
  insert_pairs(edges, name, granted_to_users, EdgeType::GrantedTo);
  return edges;
}

CorbelNode ProcessedDefaultPolicy::get_node() const {
  // The node's name is built from the record's parts; it equals the record's `name`.
  NodeName node_name = NodeName::default_policy(root_node, matching_path, target_type, grantee);
  // The id comes from `name`, but the node's name comes from the parts. The two must agree,
  // because get_edges starts its edges at `name` and they would otherwise miss this node.
  return DefaultPolicyAttributes{std::move(node_name), node_id_for(name), privileges,
                                 matching_path,        metadata,          target_type,
                                 {connector}};
}

EdgeSet ProcessedDefaultPolicy::get_edges(const access_graph::AccessGraph& graph) const {
  EdgeSet edges;
  // Both pairs go in before the search, outside the try block, so they survive when it throws.
  insert_edge_pair(edges, name, root_node, EdgeType::ProvidedDefaultForChildren);
  insert_edge_pair(edges, name, grantee, EdgeType::GrantedTo);
  try {
    for (const auto& target : graph.default_policy_targets(name)) {
      // A target whose index has no node in the graph is passed over, and the remaining targets
      // still get their edges.
      const CorbelNode* node = graph.graph().node_weight(target.index);
      if (node == nullptr) continue;
      // Inserted directly, since insert_edge_pair would add an inverse from the asset as well.
      // With three targets found, the result holds two pairs and three single edges, seven in
      // total.
      edges.insert(CorbelEdge{name, node->name(), EdgeType::Governs});
    }
  } catch (const std::exception& e) {
    // The exception ends here, so the caller still gets the edges inserted before it.
    logging::error(kLogTarget, "unable to properly build edges from default policies: {}",
                   e.what());
  }
  return edges;
}

}  // namespace corbel::core::connectors
