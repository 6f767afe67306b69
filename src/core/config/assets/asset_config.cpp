#include "core/config/assets/asset_config.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/hash_mix.hpp"
#include "common/yaml/parse.hpp"
#include "common/yaml/read.hpp"
#include "core/config/files/name_places.hpp"
#include "core/config/files/parsed_texts.hpp"
#include "core/model/doubled_quotes.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::assets {

namespace {

using model::AssetAttributes;
using model::AssetName;
using model::UserAttributes;

const connectors::ConnectorCapabilities& require_capabilities(const AssetLookup& lookup,
                                                              const ConnectorNamespace& connector) {
  const auto* capabilities = lookup.capabilities(connector);
  if (capabilities == nullptr) {
    throw Error(fmt::format("connector {} is not a connector of this project", connector));
  }
  return *capabilities;
}

// Each "/"-separated segment of a matching path is empty, "*", or a final "**".
void check_matching_path(const std::string& path) {
  std::vector<std::string_view> segments;
  std::string_view rest = path;
  for (;;) {
    auto slash = rest.find('/');
    segments.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const auto segment = segments[i];
    if (segment.empty() || segment == "*") continue;
    if (segment == "**") {
      if (i + 1 == segments.size()) continue;
      throw Error(fmt::format(
          "illegal wildcard path: {}; `**` can only be used at the end of a path", path));
    }
    throw Error(fmt::format("illegal wildcard path: {}; path elements must be `*` or `**`", path));
  }
}

// A grant to a user who has no account on the asset's platform could never be applied.
Error user_without_identity(const ConnectorNamespace& connector, const std::string& name) {
  return Error(fmt::format(
      "cannot set a {}-specific policy for non-{} user {}: the user has no identity on the "
      "connector {}; add the user's {} name under `identifiers` in their user file (corbel does "
      "not create platform users)",
      connector, connector, name, connector, connector));
}

std::string backquoted_names(const std::set<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "`" : ", `") + name + "`";
  return out;
}

}  // namespace

glob::Paths get_asset_config_paths(const std::filesystem::path& project_dir) {
  return with_context("trouble generating config file paths", [&] {
    return glob::glob_below(project::assets_dir(project_dir), "**/*.y*ml");
  });
}

files::YamlAssetDoc parse_asset_doc(std::string_view text) { return read_asset_doc(text).doc; }

ReadAssetDoc read_asset_doc(std::string_view text) {
  auto documents = yaml::parse_documents(text);
  if (documents.empty()) throw yaml::Error("unable to parse configuration");
  yaml::refuse_aliases(documents.front());
  return ReadAssetDoc{.doc = files::asset_doc_from_yaml(documents.front()),
                      .half_grant = files::find_half_grant(documents.front())};
}

ReadAssetDoc read_asset_doc(const std::filesystem::path& path, std::string_view text) {
  // Never destroyed: freeing every record at exit would only cost the command time.
  static auto& parsed = *new files::ParsedTexts<ReadAssetDoc>;
  return parsed.get(path, text, [&] { return read_asset_doc(text); });
}

AssetLookup::AssetLookup(const project::Corbel& corbel, const graph::AccessGraph& graph)
    : AssetLookup(graph, corbel.connector_capabilities()) {}

AssetLookup::AssetLookup(
    const graph::AccessGraph& graph,
    std::map<ConnectorNamespace, connectors::ConnectorCapabilities> capabilities)
    : graph_(&graph), capabilities_(std::move(capabilities)) {
  assets_.reserve(graph_->store().nodes.assets.size());
  for (const auto& [name, index] : graph_->store().nodes.assets) {
    const auto* asset = name.get_if<AssetName>();
    if (asset == nullptr) continue;
    std::optional<std::string> type;
    if (asset->asset_type) type = asset->asset_type->value;
    assets_[Key{asset->connector, std::move(type), asset->path.display()}].push_back(name);
  }
}

std::size_t AssetLookup::KeyHash::operator()(const Key& key) const {
  const auto& [connector, type, path] = key;
  const std::hash<std::string_view> text;
  std::size_t h = hash_mix(hash_mix(3, text(connector)), text(path));
  return type ? hash_mix(h, text(*type)) : h;
}

std::vector<NodeName> AssetLookup::distinct_assets() const {
  std::vector<NodeName> out;
  for (const auto& [key, names] : assets_) {
    if (names.size() == 1) out.push_back(names.front());
  }
  return out;
}

const connectors::ConnectorCapabilities* AssetLookup::capabilities(
    const ConnectorNamespace& connector) const {
  auto it = capabilities_.find(connector);
  return it == capabilities_.end() ? nullptr : &it->second;
}

const std::vector<NodeName>& AssetLookup::assets(const ConnectorNamespace& connector,
                                                 const std::optional<std::string>& asset_type,
                                                 const std::string& path) const {
  static const std::vector<NodeName> none;
  auto it = assets_.find(Key{connector, asset_type, path});
  if (it == assets_.end()) {
    // A file bootstrapped when cuals doubled the double quotes of Snowflake names.
    if (const auto single = model::cual::name_of_doubled_quote_form(path)) {
      it = assets_.find(Key{connector, asset_type, *single});
    }
  }
  return it == assets_.end() ? none : it->second;
}

const UserAttributes& find_user_attributes(const std::string& name, const graph::AccessGraph& graph,
                                           std::string_view text) {
  auto index = graph.store().untyped_index_from_name(NodeName::user(name));
  const auto* node = index ? graph.graph().node_weight(*index) : nullptr;
  if (node == nullptr) {
    // A name that equals a user's but for case, or is a few letters off, is named.
    std::vector<std::string> users;
    for (const auto& [user, index] : graph.store().nodes.users) {
      if (const auto* user_name = user.get_if<model::UserName>()) users.push_back(user_name->name);
    }
    std::sort(users.begin(), users.end());
    const auto nearest = files::nearest_existing_name(name, users);
    const auto place = text.empty() ? std::nullopt : files::find_value_mark(text, "users", name);
    try {
      throw Error("unable to find node");
    } catch (const Error&) {
      std::throw_with_nested(Error(
          fmt::format("looking for user \"{}\": user does not appear to exist{}{}", name,
                      files::position_text(place),
                      nearest ? fmt::format("; did you mean `{}`?", *nearest) : std::string())));
    }
  }
  const auto* user = node->get_if<UserAttributes>();
  if (user == nullptr) throw Error("not a user node");
  return *user;
}

NodeName lookup_group_node(const std::string& name, const ConnectorNamespace& connector,
                           const NodesPerGroup& nodes_per_group) {
  auto group = nodes_per_group.find(name);
  if (group == nodes_per_group.end()) {
    throw Error(fmt::format("unable to find a group called {} in the configuration", name));
  }
  auto node = group->second.find(connector);
  if (node == group->second.end()) {
    throw Error(fmt::format("the group {} has no group on connector {}", name, connector));
  }
  return node->second;
}

std::set<NodeName> resolve_policy_groups(const std::set<std::string>& names,
                                         const ConnectorNamespace& connector,
                                         const NodesPerGroup& nodes_per_group) {
  std::set<NodeName> out;
  for (const auto& name : names) out.insert(lookup_group_node(name, connector, nodes_per_group));
  return out;
}

std::set<NodeName> resolve_policy_users(const std::set<std::string>& names,
                                        const ConnectorNamespace& connector,
                                        const graph::AccessGraph& graph, std::string_view text) {
  std::set<NodeName> out;
  for (const auto& name : names) {
    const UserAttributes* user = nullptr;
    try {
      user = &find_user_attributes(name, graph, text);
    } catch (const Error& e) {
      // Only the outermost message is kept here.
      throw Error(e.what());
    }
    if (!user->connectors.contains(connector)) throw user_without_identity(connector, name);
    out.insert(NodeName::user(name));
  }
  return out;
}

UnsupportedPrivilege::UnsupportedPrivilege(std::string privilege, std::string known)
    : Error(fmt::format("unsupported privilege: {}; {}", privilege, known)),
      privilege_(std::move(privilege)),
      known_(std::move(known)) {}

Error UnsupportedPrivilege::with_position(std::size_t line, std::size_t column) const {
  return Error(fmt::format("unsupported privilege: {} at line {} column {}; {}", privilege_, line,
                           column, known_));
}

void validate_privileges(const std::set<std::string>& privileges, const NodeName& asset,
                         const AssetLookup& lookup, const ConnectorNamespace& connector,
                         const std::optional<std::string>& target_type) {
  const auto& capabilities = require_capabilities(lookup, connector);
  std::string type;
  if (target_type) {
    type = *target_type;
  } else {
    const auto& graph = lookup.graph();
    auto index = graph.store().untyped_index_from_name(asset);
    const auto* node = index ? graph.graph().node_weight(*index) : nullptr;
    if (node == nullptr) throw Error("unable to find node");
    const auto* attributes = node->get_if<AssetAttributes>();
    if (attributes == nullptr) throw Error("not an asset node");
    type = attributes->asset_type.value;
  }
  if (privileges.empty()) return;
  auto allowed = capabilities.asset_privileges.find(type);
  if (allowed == capabilities.asset_privileges.end()) {
    throw Error(fmt::format("the type `{}` is not allowed for this connector", type));
  }
  for (const auto& privilege : privileges) {
    if (!allowed->second.contains(privilege)) {
      throw UnsupportedPrivilege(
          privilege, fmt::format("the privileges {} knows on {} are {}", connector, type,
                                 backquoted_names(std::set<std::string>(allowed->second.begin(),
                                                                        allowed->second.end()))));
    }
  }
}

PolicyStates parse_asset_config(std::string_view text, const project::Corbel& corbel,
                                const graph::AccessGraph& graph,
                                const NodesPerGroup& nodes_per_group) {
  const AssetLookup lookup(corbel, graph);
  return parse_asset_config(text, lookup, nodes_per_group);
}

PolicyStates parse_asset_config(std::string_view text, const AssetLookup& lookup,
                                const NodesPerGroup& nodes_per_group) {
  return check_asset_doc(parse_asset_doc(text), lookup, nodes_per_group, text);
}

const NodeName& doc_asset(const files::YamlAssetDoc& doc, const AssetLookup& lookup) {
  const auto& identifier = doc.identifier;
  const auto& matches = lookup.assets(identifier.connector, identifier.asset_type, identifier.name);
  if (matches.empty()) throw Error("unable to find asset referenced");
  if (matches.size() > 1) throw Error("found too many matching assets 😳");
  return matches.front();
}

PolicyStates check_asset_doc(const files::YamlAssetDoc& doc, const AssetLookup& lookup,
                             const NodesPerGroup& nodes_per_group, std::string_view text) {
  const ConnectorNamespace& connector = doc.identifier.connector;
  const NodeName& asset = doc_asset(doc, lookup);

  PolicyStates states;
  for (const files::YamlPolicy& policy : doc.policies) {
    const PolicyState state{.privileges = policy.privileges.value_or(std::set<std::string>{}),
                            .metadata = {}};
    if (policy.groups) {
      for (const auto& group : *policy.groups) {
        states.policies.insert_or_assign(
            PolicyKey{.asset = asset,
                      .grantee = lookup_group_node(group, connector, nodes_per_group)},
            state);
      }
    }
    if (policy.users) {
      for (const auto& user : *policy.users) {
        if (!find_user_attributes(user, lookup.graph(), text).connectors.contains(connector)) {
          throw user_without_identity(connector, user);
        }
        states.policies.insert_or_assign(PolicyKey{.asset = asset, .grantee = NodeName::user(user)},
                                         state);
      }
    }
    if (policy.privileges) {
      validate_privileges(*policy.privileges, asset, lookup, connector, std::nullopt);
    }
  }

  for (const files::YamlDefaultPolicy& policy : doc.default_policies) {
    std::set<NodeName> groups;
    if (policy.groups) groups = resolve_policy_groups(*policy.groups, connector, nodes_per_group);
    std::set<NodeName> users;
    if (policy.users) users = resolve_policy_users(*policy.users, connector, lookup.graph(), text);

    const auto& capabilities = require_capabilities(lookup, connector);
    if (!capabilities.asset_privileges.contains(policy.target_type)) {
      throw Error(
          fmt::format("the type `{}` is not allowed for this connector", policy.target_type));
    }
    if (policy.privileges) {
      validate_privileges(*policy.privileges, asset, lookup, connector, policy.target_type);
    }
    check_matching_path(policy.path);

    const DefaultPolicyState state{
        .privileges = policy.privileges.value_or(std::set<std::string>{}),
        .metadata = policy.metadata.value_or(model::Metadata{}),
        .connector_managed = policy.connector_managed};
    for (const auto* grantees : {&users, &groups}) {
      for (const auto& grantee : *grantees) {
        states.default_policies.insert_or_assign(DefaultPolicyKey{.root = asset,
                                                                  .matching_path = policy.path,
                                                                  .target_type = policy.target_type,
                                                                  .grantee = grantee},
                                                 state);
      }
    }
  }
  return states;
}

}  // namespace corbel::core::config::assets
