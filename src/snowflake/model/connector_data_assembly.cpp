#include "snowflake/model/connector_data_assembly.hpp"

#include <functional>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/concurrency.hpp"
#include "common/panic.hpp"
#include "snowflake/events.hpp"
#include "snowflake/model/effective_permissions.hpp"
#include "snowflake/model/grant_policies.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/model/raw_nodes.hpp"
#include "snowflake/model/role_grant_map.hpp"

namespace corbel::snowflake::model {

using core::connectors::ConnectorData;
using core::connectors::RawDefaultPolicyGrantee;
using core::connectors::RawPolicy;

namespace {

// Child cual text and child asset type.
using Child = std::pair<std::string, std::string>;
using ChildrenMap = std::unordered_map<std::string, std::set<Child>>;

struct CualGroupHash {
  std::size_t operator()(const std::pair<std::string, std::string>& key) const noexcept {
    const std::size_t a = std::hash<std::string>{}(key.first);
    return a ^ (std::hash<std::string>{}(key.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};
// (asset cual text, group name)
using PairSet = std::unordered_set<std::pair<std::string, std::string>, CualGroupHash>;

ChildrenMap children_map(const ConnectorData& data) {
  ChildrenMap children;
  children.reserve(data.assets.size());
  for (const auto& asset : data.assets) {
    const auto& own = asset.cual.to_string();
    children.try_emplace(own);
    for (const auto& parent : asset.child_of) {
      children[parent].emplace(own, asset.asset_type.value);
    }
  }
  return children;
}

PairSet existing_pairs(const ConnectorData& data) {
  PairSet pairs;
  for (const auto& policy : data.policies) {
    for (const auto& asset : policy.governs_assets) {
      for (const auto& group : policy.granted_to_groups) pairs.emplace(asset, group);
    }
  }
  return pairs;
}

}  // namespace

std::string get_cual_prefix(const Settings& settings) {
  return "snowflake://" + settings.cual_account;
}

void assemble_data(ConnectorData& data, diagnostics::Sink& sink) {
  const ChildrenMap children = children_map(data);
  const PairSet existing = existing_pairs(data);
  // (root cual text, target type) of every default policy one level below its root: a schema
  // with future grants of a kind of its own takes none of its database's future grants of that
  // kind.
  PairSet own_level;
  for (const auto& default_policy : data.default_policies) {
    if (default_policy.matching_path == "/*") {
      own_level.emplace(default_policy.root_asset.to_string(), default_policy.target_type.value);
    }
  }
  std::vector<RawPolicy> added;
  std::vector<core::connectors::RawDefaultPolicy> placed;
  placed.reserve(data.default_policies.size());
  for (auto& default_policy : data.default_policies) {
    if (default_policy.grantee.kind == RawDefaultPolicyGrantee::Kind::User) {
      events::emit(sink,
                   events::DefaultPolicyOfUser{.user = default_policy.grantee.name,
                                               .root = default_policy.root_asset.to_string()});
      placed.push_back(std::move(default_policy));
      continue;
    }
    const std::string root = default_policy.root_asset.to_string();
    const std::string target_type = default_policy.target_type.value;
    const auto root_entry = children.find(root);
    if (root_entry == children.end()) {
      events::emit(sink, events::DefaultPolicyRootMissing{.grantee = default_policy.grantee.name,
                                                          .root = root});
      continue;
    }
    std::set<std::string> targets;
    if (default_policy.matching_path == "/*") {
      for (const auto& [child, type] : root_entry->second) {
        if (type == target_type) targets.insert(child);
      }
    } else if (default_policy.matching_path == "/*/*") {
      // Two levels at most, so a parent reference that loops back cannot make the walk loop.
      for (const auto& child : root_entry->second) {
        if (own_level.contains({child.first, target_type})) continue;
        const auto grandchildren = children.find(child.first);
        if (grandchildren == children.end()) continue;
        for (const auto& [grandchild, type] : grandchildren->second) {
          if (type == target_type) targets.insert(grandchild);
        }
      }
    } else {
      events::emit(sink, events::UnsupportedWildcardPath{.path = default_policy.matching_path});
      panic("unsupported wildcard path " + default_policy.matching_path);
    }
    const std::string grantee = default_policy.grantee.name;
    for (const auto& target : targets) {
      if (existing.contains({target, grantee})) continue;
      RawPolicy policy;
      policy.name = target + "-" + grantee;
      policy.governs_assets = {target};
      policy.granted_to_groups = {grantee};
      added.push_back(std::move(policy));
    }
    placed.push_back(std::move(default_policy));
  }
  data.default_policies = std::move(placed);
  data.policies.insert(data.policies.end(), std::make_move_iterator(added.begin()),
                       std::make_move_iterator(added.end()));
}

ConnectorData build_connector_data(const FetchedRows& all_rows, diagnostics::Sink& sink) {
  // A privilege a later release added is left out here, before any step reads the grants, so the
  // graph and the files it bootstraps hold only what a project file may name.
  const auto known_rows = without_unknown_privileges(all_rows, sink);
  const FetchedRows& fetched = known_rows ? *known_rows : all_rows;
  const RoleGrantMap role_grant_map = build_role_grant_map(fetched);
  ConnectorData data;
  // The parts read the same rows and map and nothing else, so they are made side by side; the
  // one that tells the sink stays on this thread, and a failure is the first in this order.
  std::vector<std::function<void()>> parts = {
      [&] { data.groups = get_groups(fetched, role_grant_map); },
      [&] { data.users = get_users(fetched, role_grant_map); },
      [&] { data.assets = get_assets(fetched); },
      [&] { data.policies = get_policies(fetched); },
      [&] { data.effective_permissions = get_effective_permissions(fetched, role_grant_map); },
  };
  const std::size_t part_count = parts.size();
  auto outcomes = concurrency::run_all_bounded(part_count, std::move(parts));
  for (const auto& outcome : outcomes) outcome.get();
  data.default_policies = get_default_policies(fetched, sink);
  data.cual_prefix = get_cual_prefix(fetched.settings);
  assemble_data(data, sink);
  data.failed_reads = fetched.failed_reads;
  return data;
}

}  // namespace corbel::snowflake::model
