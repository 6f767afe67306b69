/*
 * Builds, merges and prints the keyed policy states that the comparison works on.
 * get_env_policy_states walks from the graph's policy nodes along their edges to assets and
 * grantees and writes one state per pair. PolicyStates::merge and OrderedPolicyMerge::merge both
 * fold a second set into a first; the latter remembers where it last wrote, to avoid searching the
 * whole map for each key. Both settle keys present on the two sides through merge_state, so the
 * first set wins metadata conflicts.
 */
#include "core/config/assets/policy_states.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "core/config/events.hpp"
#include "core/model/debug_form.hpp"

namespace corbel::core::config::assets {

namespace {

using model::EdgeType;
using model::NodeIndex;

// Unites the privileges and adds metadata keys that mine lacks. With owner=a in mine and owner=b,
// tier=c in theirs, the result is owner=a, tier=c and one conflict event with b dropped and a
// kept; equal values pass silently. Other fields, such as connector_managed of a default policy,
// stay as they are in mine.
template <class Key, class State>
void merge_state(const Key& key, State& mine, State&& theirs, diagnostics::Sink& sink) {
  mine.privileges.merge(theirs.privileges);
  for (auto& [k, v] : theirs.metadata) {
    auto [it, inserted] = mine.metadata.try_emplace(k, v);
    if (!inserted && it->second != v) {
      events::emit(sink, events::PolicyMetadataConflict{
                             .policy = key.debug(), .dropped = v, .kept = it->second});
    }
  }
}

// The names of the nodes a name map points at, sorted, so that a walk over one of the graph's
// hashed name maps whose result depends on the order goes in one order.
template <class Map>
std::vector<std::pair<NodeName, NodeIndex>> sorted_entries(const Map& map) {
  std::vector<std::pair<NodeName, NodeIndex>> out(map.begin(), map.end());
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// The nodes one `edge` edge out of `node` whose kind `wanted` accepts, each once, in index
// order: the graph's direct neighbours, without a walk's bookkeeping for each of the many policy
// nodes.
template <class Wanted>
std::vector<NodeIndex> one_edge_away(NodeIndex node, EdgeType edge, const graph::AccessGraph& graph,
                                     Wanted&& wanted) {
  const auto& g = graph.graph();
  std::vector<NodeIndex> out;
  for (const auto& out_edge : g.edges_out(node)) {
    if (out_edge.weight == edge && wanted(g[out_edge.target].kind())) {
      out.push_back(out_edge.target);
    }
  }
  // Several edges may lead to the same target, and unique drops only neighbouring duplicates, so
  // the sort has to come first: targets 7, 3, 7 become 3, 7.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<NodeName> asset_names_one_edge_away(NodeIndex node, EdgeType edge,
                                                const graph::AccessGraph& graph) {
  std::vector<NodeName> out;
  for (NodeIndex a : one_edge_away(node, edge, graph, [](model::NodeKind kind) {
         return kind == model::NodeKind::Asset;
       })) {
    out.push_back(graph.graph()[a].name());
  }
  return out;
}

// Thrown when an index from a name map has no node, or a node without the attributes that the
// map's kind calls for.
[[noreturn]] void inconsistent_graph() {
  throw Error("the graph's name map points at a missing or mistyped node");
}

}  // namespace

std::string PolicyKey::debug() const {
  return fmt::format("({}, {})", asset.debug(), grantee.debug());
}

std::string DefaultPolicyKey::debug() const {
  return fmt::format("({}, {}, {}, {})", root.debug(), model::debug_form::quote_text(matching_path),
                     model::debug_form::quote_text(target_type), grantee.debug());
}

void PolicyStates::merge(PolicyStates other, diagnostics::Sink& sink) {
  for (auto& [key, state] : other.policies) {
    auto it = policies.find(key);
    if (it == policies.end()) {
      policies.emplace(key, std::move(state));
    } else {
      merge_state(key, it->second, std::move(state), sink);
    }
  }
  // The states here have been moved from or merged, so they are released before the default
  // policies are handled; merge_default_policies reads nothing but other.default_policies.
  other.policies.clear();
  merge_default_policies(std::move(other), sink);
}

void PolicyStates::merge_default_policies(PolicyStates other, diagnostics::Sink& sink) {
  for (auto& [key, state] : other.default_policies) {
    auto it = default_policies.find(key);
    if (it == default_policies.end()) {
      default_policies.emplace(key, std::move(state));
    } else {
      merge_state(key, it->second, std::move(state), sink);
    }
  }
}

// Keeps one cursor per connector and asset type, pointing at the entry written last for that pair.
// Keys that arrive in ascending order within a pair then land close to their cursor, even when
// different pairs take turns. A key whose asset is not an asset name gets no cursor and goes
// through the full search.
void OrderedPolicyMerge::merge(PolicyStates other, diagnostics::Sink& sink) {
  for (auto& [key, state] : other.policies) {
    const auto* asset = key.asset.get_if<model::AssetName>();
    const auto cursor =
        asset == nullptr ? cursors_.end()
                         : std::find_if(cursors_.begin(), cursors_.end(), [&](const Cursor& c) {
                             return c.connector == asset->connector && c.type == asset->asset_type;
                           });
    const bool known = cursor != cursors_.end();
    const auto it = merge_one(key, std::move(state), known ? &*cursor : nullptr, sink);
    if (known) {
      cursor->last = it;
    } else if (asset != nullptr) {
      cursors_.push_back(
          Cursor{.connector = asset->connector, .type = asset->asset_type, .last = it});
    }
  }
  other.policies.clear();
  into_.merge_default_policies(std::move(other), sink);
}

// Tries the gap just after the cursor before searching. With entries a and c and the cursor at a,
// key b is inserted before c with a hint, key c is merged into the existing c, and key d falls
// through to find. So does a key at or before the cursor, which means the order of arrival affects
// the speed but not the result.
OrderedPolicyMerge::Policies::iterator OrderedPolicyMerge::merge_one(const PolicyKey& key,
                                                                     PolicyState state,
                                                                     Cursor* cursor,
                                                                     diagnostics::Sink& sink) {
  Policies& policies = into_.policies;
  if (cursor != nullptr && cursor->last->first < key) {
    const auto next = std::next(cursor->last);
    // With no entry after the cursor, the key belongs at the end of the map, so this counts as
    // less and inserts there.
    const auto order = next == policies.end() ? std::strong_ordering::less : key <=> next->first;
    if (order == std::strong_ordering::less)
      return policies.emplace_hint(next, key, std::move(state));
    if (order == std::strong_ordering::equal) {
      merge_state(key, next->second, std::move(state), sink);
      return next;
    }
  }
  auto it = policies.find(key);
  if (it == policies.end()) return policies.emplace(key, std::move(state)).first;
  merge_state(key, it->second, std::move(state), sink);
  return it;
}

// Returning a set puts the grantees in name order and keeps each name once.
std::set<NodeName> get_grantees(NodeIndex node, const graph::AccessGraph& graph) {
  std::set<NodeName> out;
  for (NodeIndex g : one_edge_away(node, EdgeType::GrantedTo, graph, [](model::NodeKind kind) {
         return kind == model::NodeKind::User || kind == model::NodeKind::Group;
       })) {
    out.insert(graph.graph()[g].name());
  }
  return out;
}

PolicyStates get_env_policy_states(const graph::AccessGraph& graph) {
  PolicyStates states;
  const auto& store = graph.store();

  // Policy states are unions of privileges, the same in any order of the nodes.
  for (const auto& [name, index] : store.nodes.policies) {
    const auto* node = graph.graph().node_weight(index);
    const auto* attributes = node ? node->get_if<model::PolicyAttributes>() : nullptr;
    if (attributes == nullptr) inconsistent_graph();
    const auto grantees = get_grantees(index, graph);
    const auto assets = asset_names_one_edge_away(index, EdgeType::Governs, graph);
    for (const auto& asset : assets) {
      for (const auto& grantee : grantees) {
        // Each policy covers every pairing of its assets and grantees: two assets and two grantees
        // give four states. Another policy on the same pair adds its privileges to that state, and
        // one without privileges still creates an empty state. A policy lacking assets or grantees
        // leaves no trace.
        auto& state = states.policies[PolicyKey{.asset = asset, .grantee = grantee}];
        state.privileges.insert(attributes->privileges.begin(), attributes->privileges.end());
      }
    }
  }

  // Two default policies can share root, path, target type and grantee, and insert_or_assign then
  // keeps the later one. Walking in name order makes that the last name rather than whatever the
  // hashed map yields last.
  for (const auto& [name, index] : sorted_entries(store.nodes.default_policies)) {
    const auto* node = graph.graph().node_weight(index);
    const auto* attributes = node ? node->get_if<model::DefaultPolicyAttributes>() : nullptr;
    if (attributes == nullptr) inconsistent_graph();
    const auto grantees = get_grantees(index, graph);
    const auto roots =
        asset_names_one_edge_away(index, EdgeType::ProvidedDefaultForChildren, graph);
    // Exactly one root is required before roots.front() is used. Repeated edges to the same root
    // count once, and the check applies even when the policy has no grantees.
    if (roots.empty()) throw Error("a default policy should always have a root node");
    if (roots.size() > 1) throw Error("a default policy should never have more than one root node");
    // Default policies found in the graph are all marked as connector-managed, which is the value
    // the configuration's flag is compared with.
    const DefaultPolicyState state{.privileges = attributes->privileges,
                                   .metadata = attributes->metadata,
                                   .connector_managed = true};
    for (const auto& grantee : grantees) {
      states.default_policies.insert_or_assign(
          DefaultPolicyKey{.root = roots.front(),
                           .matching_path = attributes->matching_path,
                           .target_type = attributes->target_type.value,
                           .grantee = grantee},
          state);
    }
  }
  return states;
}

}  // namespace corbel::core::config::assets
