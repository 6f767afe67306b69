#include "core/config/assets/config_policy_states.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <utility>
#include <vector>

#include "common/concurrency.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "core/config/files/parallel_reads.hpp"
#include "core/config/users/group_nodes.hpp"
#include "core/graph/queries/tags.hpp"

namespace corbel::core::config::assets {

namespace {

using model::AssetIndex;
using model::AssetName;
using model::AssetType;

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
  return users::nodes_per_group(groups, users::group_connectors(corbel.connector_capabilities()));
}

std::map<std::string, PolicyStates> expand_default_policies(const PolicyStates& states,
                                                            const graph::AccessGraph& graph) {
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
      for (AssetIndex target : graph::queries::default_policy_targets(
               graph, NodeName::default_policy(key.root, key.matching_path,
                                               AssetType{key.target_type}, key.grantee))) {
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

namespace {

// The states of one asset file; a read error is the file's own, a check error comes with the
// file's name.
PolicyStates file_policy_states(const std::filesystem::path& path, const AssetLookup& lookup,
                                const NodesPerGroup& nodes) {
  const std::string text = fs::read_file(path);
  const auto doc = files::with_file_path(path, [&] { return parse_asset_doc(text); });
  return with_context(fmt::format("problem with configuration file: {}", path.string()),
                      [&] { return check_asset_doc(doc, lookup, nodes); });
}

}  // namespace

PolicyStates get_config_policy_states(const project::Corbel& corbel,
                                      const users::GroupConfig& groups) {
  if (corbel.access_graph) {
    return get_config_policy_states(
        AssetLookup(*corbel.access_graph, corbel.connector_capabilities()),
        nodes_per_group(groups, corbel), corbel.project_dir);
  }
  // Without a graph the missing graph is reported where a walk file by file meets it: at the
  // first file, after a directory before it that could not be read and after that file's own
  // read error; a project without asset files gets it plainly.
  const std::vector<glob::GlobItem> items = get_asset_config_paths(corbel.project_dir).collect();
  try {
    (void)corbel.try_access_graph();
  } catch (...) {
    for (const auto& item : items) {
      glob::throw_if_unreadable(item);
      (void)fs::read_file(item.path);
      rethrow_with_context(fmt::format("problem with configuration file: {}", item.path.string()));
    }
    throw;
  }
  return {};
}

PolicyStates get_config_policy_states(const AssetLookup& lookup, const NodesPerGroup& nodes,
                                      const std::filesystem::path& project_dir) {
  PolicyStates result;
  const std::vector<glob::GlobItem> items = get_asset_config_paths(project_dir).collect();

  // The files are checked on several threads; their states are merged, and the first error
  // thrown, in walk order.
  auto outcomes = concurrency::map_all_bounded(
      files::file_read_threads(), items, [&](const glob::GlobItem& item) {
        return item.error ? PolicyStates{} : file_policy_states(item.path, lookup, nodes);
      });
  for (std::size_t i = 0; i < items.size(); ++i) {
    glob::throw_if_unreadable(items[i]);
    result.merge(std::move(outcomes[i].get()));
  }

  auto implied = expand_default_policies(result, lookup.graph());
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
