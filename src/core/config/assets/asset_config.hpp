#pragma once
// The asset files under assets/: finding them, reading one, and checking one against the access
// graph and the connectors' privileges into the policy and default-policy states it asks for.
// The check stops at the file's first problem.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "common/error.hpp"
#include "common/glob.hpp"
#include "core/config/assets/policy_states.hpp"
#include "core/config/files/project_files.hpp"
#include "core/connectors/connector_capabilities.hpp"
#include "core/graph/access_graph.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::assets {

using model::ConnectorNamespace;

// Group name as the groups file writes it -> connector -> the group node it stands for there.
using NodesPerGroup = std::map<std::string, std::map<ConnectorNamespace, NodeName>>;

// The walk over every file matching "<project_dir>/assets/**/*.y*ml". A malformed pattern is
// "trouble generating config file paths" with the pattern's error as cause.
glob::Paths get_asset_config_paths(const std::filesystem::path& project_dir);

// The record of the first YAML document of `text`; later documents are ignored. Errors: the YAML
// reader's, unchanged (an alias in the document among them); "unable to parse configuration" for a
// text without documents.
files::YamlAssetDoc parse_asset_doc(std::string_view text);
// The same, with the first half grant of the document (files::find_half_grant) beside it.
struct ReadAssetDoc {
  files::YamlAssetDoc doc;
  std::optional<yaml::Error> half_grant;
};
ReadAssetDoc read_asset_doc(std::string_view text);
// The same for `text`, the content of the file at `path`, parsed once however often the run reads
// the file unchanged (files::ParsedTexts).
ReadAssetDoc read_asset_doc(const std::filesystem::path& path, std::string_view text);

// What the check of asset files looks things up in, gathered once for any number of files: the
// graph, each connector's capabilities, and the graph's assets by connector, asset type and path.
class AssetLookup {
 public:
  // Over `graph` and the capabilities of the project's connectors.
  AssetLookup(const project::Corbel& corbel, const graph::AccessGraph& graph);
  // Over `graph` and the connectors' `capabilities` as they were asked already.
  AssetLookup(const graph::AccessGraph& graph,
              std::map<ConnectorNamespace, connectors::ConnectorCapabilities> capabilities);

  const graph::AccessGraph& graph() const { return *graph_; }
  // The capabilities of `connector`, or null when it is not a connector of the project.
  const connectors::ConnectorCapabilities* capabilities(const ConnectorNamespace& connector) const;
  // The asset names whose connector and asset type equal the given ones (both absent or both
  // equal) and whose path segments joined with "/" equal `path`.
  const std::vector<NodeName>& assets(const ConnectorNamespace& connector,
                                      const std::optional<std::string>& asset_type,
                                      const std::string& path) const;
  // Every asset of the graph that is the only one of its connector, asset type and joined path,
  // so that a file's identifier tells it apart; in no particular order.
  std::vector<NodeName> distinct_assets() const;

 private:
  using Key = std::tuple<ConnectorNamespace, std::optional<std::string>, std::string>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const;
  };
  const graph::AccessGraph* graph_;
  std::map<ConnectorNamespace, connectors::ConnectorCapabilities> capabilities_;
  std::unordered_map<Key, std::vector<NodeName>, KeyHash> assets_;
};

// Checks one asset file's text and returns the states of its own grants. Policies and default
// policies are visited in their records' order; a later one that repeats a key replaces the
// earlier state. Errors (the first found): the reader's; "unable to find asset
// referenced"; "found too many matching assets 😳"; the errors of lookup_group_node,
// find_user_attributes and validate_privileges; "cannot set a <c>-specific policy for non-<c>
// user <u>"; "the type `<t>` is not allowed for this connector"; "illegal wildcard path: <p>;
// `**` can only be used at the end of a path"; "illegal wildcard path: <p>; path elements must be
// `*` or `**`"; "connector <c> is not a connector of this project".
PolicyStates parse_asset_config(std::string_view text, const project::Corbel& corbel,
                                const graph::AccessGraph& graph,
                                const NodesPerGroup& nodes_per_group);
PolicyStates parse_asset_config(std::string_view text, const AssetLookup& lookup,
                                const NodesPerGroup& nodes_per_group);
// The same checks of a document already read; `text`, the file's text when given, places the
// names that the errors are about.
PolicyStates check_asset_doc(const files::YamlAssetDoc& doc, const AssetLookup& lookup,
                             const NodesPerGroup& nodes_per_group, std::string_view text = {});

// The asset of the graph that the document's identifier names. Errors: "unable to find asset
// referenced"; "found too many matching assets 😳".
const NodeName& doc_asset(const files::YamlAssetDoc& doc, const AssetLookup& lookup);

// The attributes of the user node named `name`. Errors: "looking for user \"<name>\": user does
// not appear to exist" (followed by " at line L column C" where `name` stands under a `users`
// key of `text`, an asset file's text when given, and by "; did you mean `<user>`?" for a user
// whose name is nearly the same) caused by "unable to find node"; "not a user node".
const model::UserAttributes& find_user_attributes(const std::string& name,
                                                  const graph::AccessGraph& graph,
                                                  std::string_view text = {});

// The group node that `name` stands for on `connector`. Errors: "unable to find a group called
// <name> in the configuration"; "the group <name> has no group on connector <connector>" when the
// name is configured but not for that connector.
NodeName lookup_group_node(const std::string& name, const ConnectorNamespace& connector,
                           const NodesPerGroup& nodes_per_group);

// The group nodes of `names` on `connector`, and the user nodes of `names` (each user must have
// an identity on `connector`); both stop at the first failing name.
std::set<NodeName> resolve_policy_groups(const std::set<std::string>& names,
                                         const ConnectorNamespace& connector,
                                         const NodesPerGroup& nodes_per_group);
std::set<NodeName> resolve_policy_users(const std::set<std::string>& names,
                                        const ConnectorNamespace& connector,
                                        const graph::AccessGraph& graph,
                                        std::string_view text = {});

// A privilege a file grants that its connector does not know on the asset's type; the reader of
// the file adds where it stands (`with_position`).
class UnsupportedPrivilege : public Error {
 public:
  UnsupportedPrivilege(std::string privilege, std::string known);
  const std::string& privilege() const { return privilege_; }
  // The same refusal, placed: "unsupported privilege: <p> at line L column C; ...".
  Error with_position(std::size_t line, std::size_t column) const;

 private:
  std::string privilege_;
  std::string known_;
};

// Checks privileges against those `connector` allows on `target_type`, or, without one, on the
// asset's own type. Errors: UnsupportedPrivilege "unsupported privilege: <p>; the privileges <c>
// knows on <type> are
// `<a>`, ..." for the first (sorted) one not allowed; "unable to find node" / "not an asset node"
// for the asset; "connector <c> is not a connector of this project"; "the type `<t>` is not allowed
// for this connector" when the asset's own type has no privileges on its connector and privileges
// are asked for.
void validate_privileges(const std::set<std::string>& privileges, const NodeName& asset,
                         const AssetLookup& lookup, const ConnectorNamespace& connector,
                         const std::optional<std::string>& target_type);

}  // namespace corbel::core::config::assets
