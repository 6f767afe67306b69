#include "core/config/assets/default_policy_diff.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "common/console.hpp"
#include "common/panic.hpp"
#include "core/config/assets/config_policy_states.hpp"
#include "core/config/assets/state_difference.hpp"

namespace corbel::core::config::assets {

namespace {

using access_graph::AssetName;
using access_graph::AssetType;
using access_graph::NameKind;

using Scope = std::tuple<NodeName, std::string, std::string>;

void record(std::map<Scope, DefaultPolicyDiff>& result, const DefaultPolicyKey& key,
            DefaultPolicyDiffDetails details) {
  const auto* root = key.root.get_if<AssetName>();
  const auto kind = key.grantee.kind();
  if (root == nullptr || (kind != NameKind::User && kind != NameKind::Group)) {
    panic("got wrong node type while diffing");
  }
  Scope scope{key.root, key.matching_path, key.target_type};
  auto it = result.find(scope);
  if (it == result.end()) {
    it = result
             .emplace(std::move(scope), DefaultPolicyDiff{.root_node = key.root,
                                                          .users = {},
                                                          .groups = {},
                                                          .matching_path = key.matching_path,
                                                          .target_type = AssetType{key.target_type},
                                                          .connector = root->connector})
             .first;
  }
  auto& grantees = kind == NameKind::User ? it->second.users : it->second.groups;
  grantees.insert_or_assign(key.grantee, std::move(details));
}

using Colour = std::string (*)(std::string_view);

void state_lines(std::string& out, const DefaultPolicyState& state, Colour colour,
                 const char* sign) {
  out += colour(std::string("    connector-managed: ") +
                (state.connector_managed ? "true" : "false") + "\n");
  if (!state.privileges.empty()) {
    out += "    privileges:\n";
    for (const auto& privilege : state.privileges) {
      out += colour(std::string("      ") + sign + " " + privilege + "\n");
    }
  }
  if (!state.metadata.empty()) {
    out += "    metadata:\n";
    for (const auto& [key, value] : state.metadata) {
      out += colour(std::string("      ") + sign + " " + key + ": " + value + "\n");
    }
  }
}

}  // namespace

std::string format_default_policy_grantee_diffs(
    const std::map<NodeName, DefaultPolicyDiffDetails>& diffs, const std::string& prefix) {
  std::string out;
  for (const auto& [grantee, details] : diffs) {
    const std::string who = prefix + grantee.display() + "\n";
    if (const auto* add = std::get_if<DefaultPolicyDiffDetails::Add>(&details.value)) {
      out += console::green("  + " + who);
      state_lines(out, add->state, console::green, "+");
    } else if (const auto* remove = std::get_if<DefaultPolicyDiffDetails::Remove>(&details.value)) {
      out += console::red("  - " + who);
      state_lines(out, remove->state, console::red, "-");
    } else {
      const auto& modify = std::get<DefaultPolicyDiffDetails::Modify>(details.value);
      out += console::yellow("  ~ " + who);
      if (modify.connector_managed) {
        out += console::yellow(std::string("    connector-managed: ") +
                               (*modify.connector_managed ? "true" : "false") + "\n");
      }
      if (!modify.added_privileges.empty() || !modify.removed_privileges.empty()) {
        out += "    privileges:\n";
        for (const auto& p : modify.added_privileges) out += console::green("      + " + p + "\n");
        for (const auto& p : modify.removed_privileges) out += console::red("      - " + p + "\n");
      }
      if (!modify.added_metadata.empty() || !modify.removed_metadata.empty()) {
        // This header sits two spaces deeper than the other blocks' headers.
        out += "      metadata:\n";
        for (const auto& [k, v] : modify.added_metadata) {
          out += console::green("      + " + k + ": " + v + "\n");
        }
        for (const auto& [k, v] : modify.removed_metadata) {
          out += console::red("      - " + k + ": " + v + "\n");
        }
      }
    }
  }
  return out;
}

std::string format_default_policy_diff(const DefaultPolicyDiff& diff) {
  std::string out = "policy: " + diff.root_node.display() + "\n";
  out += "  path: " + diff.matching_path + "\n";
  out += "  asset type: " + diff.target_type.value + "\n";
  if (!diff.users.empty()) out += format_default_policy_grantee_diffs(diff.users, "user: ");
  if (!diff.groups.empty()) out += format_default_policy_grantee_diffs(diff.groups, "group: ");
  return out;
}

std::vector<DefaultPolicyDiff> diff_default_policies(const PolicyStates& config,
                                                     const PolicyStates& env) {
  auto remaining = env.default_policies;
  std::map<Scope, DefaultPolicyDiff> result;
  for (const auto& [key, state] : config.default_policies) {
    auto found = remaining.find(key);
    if (found == remaining.end()) {
      record(result, key, DefaultPolicyDiffDetails::Add{.state = state});
      continue;
    }
    const DefaultPolicyState graph_state = std::move(found->second);
    remaining.erase(found);
    if (state == graph_state) continue;
    record(result, key,
           DefaultPolicyDiffDetails::Modify{
               .connector_managed = state.connector_managed != graph_state.connector_managed
                                        ? std::optional<bool>(state.connector_managed)
                                        : std::nullopt,
               .added_privileges = missing_from(state.privileges, graph_state.privileges),
               .removed_privileges = missing_from(graph_state.privileges, state.privileges),
               .added_metadata = missing_from(state.metadata, graph_state.metadata),
               .removed_metadata = missing_from(graph_state.metadata, state.metadata)});
  }
  for (auto& [key, state] : remaining) {
    record(result, key, DefaultPolicyDiffDetails::Remove{.state = std::move(state)});
  }

  std::vector<DefaultPolicyDiff> out;
  out.reserve(result.size());
  for (auto& [scope, diff] : result) out.push_back(std::move(diff));
  std::stable_sort(out.begin(), out.end(),
                   [](const DefaultPolicyDiff& a, const DefaultPolicyDiff& b) {
                     return access_graph::display_text_order(a.root_node, b.root_node);
                   });
  return out;
}

std::vector<DefaultPolicyDiff> get_default_policy_diffs(const project::Corbel& corbel,
                                                        const users::GroupConfig& groups) {
  const PolicyStates config = get_config_policy_states(corbel, groups);
  const PolicyStates env = get_env_policy_states(corbel);
  return diff_default_policies(config, env);
}

std::map<ConnectorNamespace, DefaultPolicyDiff> split_default_policy_diff_by_connector(
    const DefaultPolicyDiff& diff) {
  return {{diff.connector, diff}};
}

}  // namespace corbel::core::config::assets
