#include "core/config/assets/config_policy_states.hpp"

#include <fmt/format.h>

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/config/users/group_nodes.hpp"

namespace corbel::core::config::assets {

namespace {

using access_graph::AssetIndex;
using access_graph::AssetName;
using access_graph::AssetType;

}  // namespace

std::string specificity_key(const NodeName& root, std::string_view matching_path) {
  const auto* asset = root.get_if<AssetName>();
  const std::size_t depth = asset ? asset->path.segments.size() : 0;
  std::string key = fmt::format("{:03}", depth);
  std::string_view rest = matching_path;
  for (;;) {
    auto slash = rest.find('/');
    const auto segment = rest.substr(0, slash);
    if (segment == "*") {
      key += '2';
    } else if (segment == "**") {
      key += '1';
    }
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  return key;
}

NodesPerGroup nodes_per_group(const users::GroupConfig& groups, const project::Corbel& corbel) {
  return users::nodes_per_group(groups, users::group_connectors(corbel));
}

std::map<std::string, PolicyStates> expand_default_policies(const PolicyStates& states,
                                                            const project::Corbel& corbel) {
  return expand_default_policies(states, corbel.try_access_graph());
}

std::map<std::string, PolicyStates> expand_default_policies(
    const PolicyStates& states, const access_graph::AccessGraph& graph) {
  // Grantees of one root, path and type share their targets; the graph is asked once for them.
  using Scope = std::tuple<NodeName, std::string, std::string>;
  std::map<Scope, std::vector<NodeName>> targets_of;

  std::map<std::string, PolicyStates> out;
  for (const auto& [key, state] : states.default_policies) {
    if (key.root.get_if<AssetName>() == nullptr) throw Error("expected an asset node");
    Scope scope{key.root, key.matching_path, key.target_type};
    auto targets = targets_of.find(scope);
    if (targets == targets_of.end()) {
      std::vector<NodeName> names;
      for (AssetIndex target : graph.default_policy_targets(NodeName::default_policy(
               key.root, key.matching_path, AssetType{key.target_type}, key.grantee))) {
        names.push_back(graph.graph().node_weight(target.index)->name());
      }
      targets = targets_of.emplace(std::move(scope), std::move(names)).first;
    }
    PolicyStates implied;
    for (const auto& target : targets->second) {
      implied.policies.emplace(PolicyKey{.asset = target, .grantee = key.grantee},
                               PolicyState{.privileges = state.privileges, .metadata = {}});
    }
    out[specificity_key(key.root, key.matching_path)].merge(std::move(implied));
  }
  return out;
}

PolicyStates get_config_policy_states(const project::Corbel& corbel,
                                      const users::GroupConfig& groups) {
  PolicyStates result;
  auto paths = get_asset_config_paths();
  const NodesPerGroup nodes = nodes_per_group(groups, corbel);

  // Made at the first file: a project without asset files gets the missing-graph error from the
  // expansion below instead.
  std::optional<AssetLookup> lookup;
  while (auto item = paths.next()) {
    if (item->error) {
      throw Error(
          fmt::format("unable to read directory {}: {}", item->path.string(), *item->error));
    }
    const std::string text = fs::read_file(item->path);
    PolicyStates file_states =
        with_context(fmt::format("problem with configuration file: {}", item->path.string()), [&] {
          if (!lookup) lookup.emplace(corbel);
          return parse_asset_config(text, *lookup, nodes);
        });
    result.merge(std::move(file_states));
  }

  auto implied = expand_default_policies(result, corbel);
  for (auto it = implied.rbegin(); it != implied.rend(); ++it) {
    for (auto& [key, state] : it->second.policies)
      result.policies.try_emplace(key, std::move(state));
    for (auto& [key, state] : it->second.default_policies) {
      result.default_policies.try_emplace(key, std::move(state));
    }
  }

  std::erase_if(result.default_policies,
                [](const auto& entry) { return !entry.second.connector_managed; });
  return result;
}

}  // namespace corbel::core::config::assets
