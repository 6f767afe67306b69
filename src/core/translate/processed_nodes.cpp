/*
 * Turns processed records into what the graph stores: a node of attributes from get_node and a set
 * of edges from get_edges. The edges of every record kind go through one shared helper into a
 * fresh set, so a call neither reads nor changes edges collected elsewhere. Relations inserted as
 * a pair are stored in both directions.
 */
#include "core/translate/processed_nodes.hpp"

#include <exception>

#include "common/error.hpp"

namespace corbel::core::translate {

using model::AssetAttributes;
using model::DefaultPolicyAttributes;
using model::EdgeType;
using model::GroupAttributes;
using model::node_id_for;
using model::PolicyAttributes;
using model::TagAttributes;
using model::UserAttributes;

namespace {

// A record's edges as a set of their own.
template <class Record>
EdgeSet edges_of(const Record& record) {
  EdgeSet edges;
  add_record_edges(record, edges);
  return edges;
}

}  // namespace

// The order of `from` and `to` matters: `edge_type` is read from `from` to `to`, and the opposite
// edge gets its inverse. Swapping the arguments would reverse the relation's meaning.
void insert_edge_pair(EdgeSet& edges, const NodeName& from, const NodeName& to,
                      EdgeType edge_type) {
  // Names are shared values, so the two edges cost two references each, not copies.
  edges.insert(CorbelEdge{from, to, edge_type});
  edges.insert(CorbelEdge{to, from, model::inverse(edge_type)});
}

CorbelNode ProcessedUser::get_node() const {
  return UserAttributes::new_user(name, identifiers, metadata, connector);
}

EdgeSet ProcessedUser::get_edges() const { return edges_of(*this); }

CorbelNode ProcessedGroup::get_node() const {
  // The id is derived from the name alone, and the connector list starts with just the record's
  // own connector.
  return GroupAttributes{name, node_id_for(name), metadata, {connector}};
}

EdgeSet ProcessedGroup::get_edges() const { return edges_of(*this); }

CorbelNode ProcessedAsset::get_node() const {
  return AssetAttributes{name, node_id_for(name), asset_type, metadata, {connector}};
}

EdgeSet ProcessedAsset::get_edges() const { return edges_of(*this); }

EdgeSet ProcessedAssetReference::get_edges() const { return edges_of(*this); }

CorbelNode ProcessedTag::get_node() const {
  return TagAttributes{name,       node_id_for(name),      description,
                       value,      pass_through_hierarchy, pass_through_lineage,
                       {connector}};
}

EdgeSet ProcessedTag::get_edges() const { return edges_of(*this); }

CorbelNode ProcessedPolicy::get_node() const {
  return PolicyAttributes{
      name,       node_id_for(name), privileges, pass_through_hierarchy, pass_through_lineage,
      {connector}};
}

EdgeSet ProcessedPolicy::get_edges() const { return edges_of(*this); }

CorbelNode ProcessedDefaultPolicy::get_node() const {
  // The node's name is built from the record's parts; it equals the record's `name`.
  NodeName node_name = NodeName::default_policy(root_node, matching_path, target_type, grantee);
  // The id is taken from the record's `name` because `node_name` has already been moved from at
  // that point: braced initialisers run left to right. If the two names ever differed, the node
  // would carry an id that does not match its name.
  return DefaultPolicyAttributes{std::move(node_name), node_id_for(name), privileges,
                                 matching_path,        metadata,          target_type,
                                 {connector}};
}

// Inserts four edges: policy to root, policy to grantee, and the inverse of each. The assets the
// policy governs are not added here.
void ProcessedDefaultPolicy::add_own_edges(EdgeSet& edges) const {
  insert_edge_pair(edges, name, root_node, EdgeType::ProvidedDefaultForChildren);
  insert_edge_pair(edges, name, grantee, EdgeType::GrantedTo);
}

}  // namespace corbel::core::translate
