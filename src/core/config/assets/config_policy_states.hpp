#pragma once
// The configuration side of the policy comparison: the states of every asset file of the
// project, with the policies that the default policies imply on their targets.
//
// An explicit policy of a file always wins over an implied one; among implied ones the most
// specific default policy wins. Specificity is a text key of the root's depth and the matching
// path: a deeper root outranks a shallower one, and at the first difference of the path "*"
// outranks "**" and a longer path outranks its own beginning.

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/config/assets/asset_config.hpp"
#include "core/config/files/parallel_reads.hpp"
#include "core/config/assets/policy_states.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/project/corbel.hpp"

namespace corbel::core::config::assets {

// The specificity key of a default policy: the root's segment count in decimal, zero-padded to
// three digits, then "2" for every "*" segment and "1" for every "**" segment of the path (other
// and empty segments add nothing). A root two levels deep with "/*/**" gives "00221".
std::string specificity_key(const NodeName& root, std::string_view matching_path);

// The group node of every groups-file entry on every connector where it exists: a name
// "<connector>::<name>" on that connector only; any other name on every connector that writes
// groups, named by the entry's identifier for that connector when it has one. A later entry of
// the same name replaces an earlier one.
NodesPerGroup nodes_per_group(const users::GroupConfig& groups, const project::Corbel& corbel);

// The policies implied by the default policies of `states` that Corbel grants asset by asset (not
// connector-managed), grouped by specificity key: each
// value holds, for every target asset and grantee, the privileges of the default policies of
// that key (united when two of them reach the same target and grantee). Errors: "expected an
// asset node" for a root that is not an asset; the graph's errors for a root it does not hold.
std::map<std::string, PolicyStates> expand_default_policies(const PolicyStates& states,
                                                            const graph::AccessGraph& graph);

// Every asset file checked (in path order) and merged, the file read first winning metadata
// conflicts (each told to `sink`); then the implied policies added where no file names the asset
// and grantee, the most specific first; then only the connector-managed default policies kept.
// Errors: the file walk's; a file's read error; a syntax or record error as "<path>: <message>"; a
// file's check error under "problem with configuration file: <path>"; those of
// expand_default_policies.
PolicyStates get_config_policy_states(const project::Corbel& corbel,
                                      const graph::AccessGraph& graph,
                                      const users::GroupConfig& groups,
                                      diagnostics::Sink& sink = diagnostics::silent());
// The same over a graph and capabilities gathered already (`lookup`) and the groups' nodes on
// the connectors. Errors: the file walk's; a file's read error; "<path>: <message>" for a
// syntax or record error; a file's check error under
// "problem with configuration file: <path>"; those of expand_default_policies.
PolicyStates get_config_policy_states(const AssetLookup& lookup, const NodesPerGroup& nodes,
                                      const std::filesystem::path& project_dir,
                                      diagnostics::Sink& sink = diagnostics::silent());

// The configuration side together with the graph assets that a file names.
struct ConfigSide {
  PolicyStates states;
  std::unordered_set<NodeName> assets_with_files;
};
// As get_config_policy_states; a file whose identifier names no asset of the graph (on a
// connector of the project) is "<path>: no asset `<connector>::<name>` (<type>) in the last fetch
// at line L column C; ..." at the identifier's `name`.
ConfigSide read_config_side(const AssetLookup& lookup, const NodesPerGroup& nodes,
                            const std::filesystem::path& project_dir,
                            diagnostics::Sink& sink = diagnostics::silent());
// As above, over the files of a walk over the asset files taken before.
ConfigSide read_config_side(const AssetLookup& lookup, const NodesPerGroup& nodes,
                            const std::filesystem::path& project_dir,
                            const std::vector<files::ListedFile>& files, diagnostics::Sink& sink);

// An asset of the graph (on a connector of the project) that no file names would have all its
// access revoked by a diff (assets whose names read alike, which no identifier tells apart, are
// left out). Refused as a missing user file is: "missing configuration for <n>
// assets of the last fetch; `corbel fetch` writes ...", with the first few assets and the
// place of their files as findings, then "and <m> more".
void refuse_assets_without_files(const AssetLookup& lookup,
                                 const std::unordered_set<NodeName>& with_files,
                                 const std::filesystem::path& project_dir);

}  // namespace corbel::core::config::assets
