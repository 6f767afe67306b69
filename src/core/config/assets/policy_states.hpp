#pragma once
// The flat form in which policies and default policies are compared: one state per (asset,
// grantee) and one per (root asset, matching path, target type, grantee), for the asset files
// (the configuration side) and for the access graph (the environment side) alike.
//
// The maps are ordered by their keys, so every walk over them, and every result built from one,
// is the same from one run to the next.

#include <compare>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/connectors/policy_diff_details.hpp"
#include "core/graph/access_graph.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::assets {

using connectors::DefaultPolicyState;
using connectors::PolicyState;
using model::NodeName;

// An asset and the user or group that holds a policy on it.
struct PolicyKey {
  NodeName asset;
  NodeName grantee;
  std::strong_ordering operator<=>(const PolicyKey&) const = default;
  bool operator==(const PolicyKey&) const = default;
  // "(<asset debug>, <grantee debug>)".
  std::string debug() const;
};

// A root asset, matching path, target type and the user or group that receives the grants.
struct DefaultPolicyKey {
  NodeName root;
  std::string matching_path;
  std::string target_type;
  NodeName grantee;
  std::strong_ordering operator<=>(const DefaultPolicyKey&) const = default;
  bool operator==(const DefaultPolicyKey&) const = default;
  // "(<root debug>, \"<path>\", \"<type>\", <grantee debug>)".
  std::string debug() const;
};

struct PolicyStates {
  std::map<PolicyKey, PolicyState> policies;
  std::map<DefaultPolicyKey, DefaultPolicyState> default_policies;

  // Merges `other` into this side, which wins conflicts: a new key is inserted; for a key present
  // on both sides the privileges are united and metadata keys missing here are added, while a
  // metadata key with two different values keeps this side's value, told to `sink`
  // (events::PolicyMetadataConflict). For a default policy present on both sides this side's
  // connector-managed flag stays.
  void merge(PolicyStates other, diagnostics::Sink& sink = diagnostics::silent());
  // As merge, for `other`'s default policies alone.
  void merge_default_policies(PolicyStates other, diagnostics::Sink& sink);

  bool operator==(const PolicyStates&) const = default;
};

// Merges states one after another into `into`, each as PolicyStates::merge merges it, for states
// whose policy keys mostly come in ascending order within each connector and asset type, as the
// asset files of a project tree give them: a key that belongs right after the last key merged of
// its connector and type is placed there without a search of the whole map.
class OrderedPolicyMerge {
 public:
  explicit OrderedPolicyMerge(PolicyStates& into) : into_(into) {}

  void merge(PolicyStates other, diagnostics::Sink& sink = diagnostics::silent());

 private:
  using Policies = std::map<PolicyKey, PolicyState>;
  // The last key merged of one connector and asset type.
  struct Cursor {
    std::string connector;
    std::optional<model::AssetType> type;
    Policies::iterator last;
  };

  // The entry of `key` after a merge of `state`, placed next to `cursor`'s last key when it
  // belongs there.
  Policies::iterator merge_one(const PolicyKey& key, PolicyState state, Cursor* cursor,
                               diagnostics::Sink& sink);

  PolicyStates& into_;
  std::vector<Cursor> cursors_;
};

// The user and group nodes one GrantedTo edge away from `node`, as names.
std::set<NodeName> get_grantees(model::NodeIndex node, const graph::AccessGraph& graph);

// The graph's policies and default policies in flat form. A policy state holds the policy node's
// privileges for every governed asset and grantee; two policy nodes giving the same grantee a
// policy on the same asset are united, so the result never depends on the order in which the
// graph keeps its nodes. Every default-policy state is connector-managed. Errors: "a default
// policy should always have a root node" / "a default policy should never have more than one root
// node"; "the graph's name map points at a missing or mistyped node" for an inconsistent graph.
PolicyStates get_env_policy_states(const graph::AccessGraph& graph);

}  // namespace corbel::core::config::assets
