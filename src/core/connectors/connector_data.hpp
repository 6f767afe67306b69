#pragma once
// What a connector hands back from a fetch (`ConnectorData`): everything it found on its platform,
// named the way the platform names it. Users, groups and policies carry their local names; assets
// carry their cuals, written exactly as `Cual::to_string` renders them. Nothing here refers to
// the access graph: the translator maps the local names to global node names later.
//
// A connector keeps these rules when it fills the records:
// - every local name in a relation set or as a grantee names a record of the same data, and every
//   local user of `effective_permissions` is in `users`;
// - every cual in `child_of`, `parent_of`, `governs_assets`, `applied_to` and `removed_from`,
//   and every key of `effective_permissions`, starts with the prefix of a connector of the
//   project; lineage (`derived_from`, `derived_to`) and asset references may point elsewhere.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/connectors/local_connector_diffs.hpp"
#include "core/model/cual.hpp"
#include "core/model/effective_permission.hpp"
#include "core/model/matrix.hpp"
#include "core/model/node.hpp"
#include "core/model/node_name.hpp"

namespace corbel::core::connectors {

using model::EffectivePermission;
using model::EffectivePermissionSet;
using model::Metadata;
using model::UserIdentifier;

// Cual texts of assets.
using CualTextSet = std::set<std::string>;

struct RawUser {
  std::string name{};  // unique among the connector's users
  std::set<UserIdentifier> identifiers{};
  Metadata metadata{};
  NameSet member_of{};   // groups the user belongs to directly
  NameSet granted_by{};  // policies granted to the user

  bool operator==(const RawUser&) const = default;
};

struct RawGroup {
  std::string name{};  // unique among the connector's groups
  Metadata metadata{};
  NameSet member_of{};        // groups this group belongs to directly
  NameSet includes_users{};   // users directly in this group
  NameSet includes_groups{};  // groups directly in this group
  NameSet granted_by{};       // policies granted to this group

  bool operator==(const RawGroup&) const = default;
};

struct RawAsset {
  Cual cual{};
  std::string name{};      // display name, informative only: the cual names the asset
  AssetType asset_type{};  // the key of the type's privileges in the connector's capabilities
  Metadata metadata{};
  NameSet governed_by{};       // policies on this asset
  CualTextSet child_of{};      // containment parents
  CualTextSet parent_of{};     // containment children
  CualTextSet derived_from{};  // lineage sources, possibly of other connectors
  CualTextSet derived_to{};    // lineage targets
  NameSet tagged_as{};         // tag names

  bool operator==(const RawAsset&) const = default;
};

// Relations this connector adds to an asset that another connector owns and describes.
struct RawAssetReference {
  Cual cual{};
  Metadata metadata{};
  NameSet governed_by{};
  CualTextSet child_of{};
  CualTextSet parent_of{};
  CualTextSet derived_from{};
  CualTextSet derived_to{};
  NameSet tagged_as{};

  bool operator==(const RawAssetReference&) const = default;
};

struct RawTag {
  std::string name{};
  std::optional<std::string> value{};
  std::optional<std::string> description{};
  bool pass_through_hierarchy = false;
  bool pass_through_lineage = false;
  CualTextSet applied_to{};
  CualTextSet removed_from{};
  NameSet governed_by{};
  bool operator==(const RawTag&) const = default;
};

struct RawPolicy {
  std::string name{};  // unique among the connector's policies
  std::set<std::string> privileges{};
  CualTextSet governs_assets{};
  NameSet governs_tags{};
  NameSet granted_to_groups{};
  NameSet granted_to_users{};
  bool pass_through_hierarchy = false;
  bool pass_through_lineage = false;

  bool operator==(const RawPolicy&) const = default;
};

// The grantee of a default policy: a local group or a local user. A group and a user of the same
// name are different grantees.
struct RawDefaultPolicyGrantee {
  enum class Kind : std::uint32_t { Group = 0, User = 1 };
  Kind kind = Kind::Group;
  std::string name;

  static RawDefaultPolicyGrantee group(std::string name) { return {Kind::Group, std::move(name)}; }
  static RawDefaultPolicyGrantee user(std::string name) { return {Kind::User, std::move(name)}; }
  bool operator==(const RawDefaultPolicyGrantee&) const = default;
};

// A grant that applies to assets created later under a root asset.
struct RawDefaultPolicy {
  Cual root_asset{};
  std::string matching_path{};  // "/*", "/*/*", "/**", ...
  AssetType target_type{};
  RawDefaultPolicyGrantee grantee;
  std::set<std::string> privileges{};
  Metadata metadata{};
  bool operator==(const RawDefaultPolicy&) const = default;
};

// A file that a connector keeps for itself between runs (what it read, for later commands to
// use), handed back with its data instead of being written during the fetch: the fetch writes
// every connector's files only once the whole fetch has completed, together with the graph, so a
// fetch that fails leaves them all as they were.
struct StagedFile {
  std::filesystem::path path{};
  std::string content{};

  bool operator==(const StagedFile&) const = default;
};

// Local user name -> cual -> what the user can finally do there, each row in the shared form
// (equal rows one block, a default cell per kind of asset with only the cells that differ).
using LocalEffectivePermissions = model::SharedPermissionMatrix<std::string, Cual>;

struct ConnectorData {
  std::vector<RawGroup> groups;
  std::vector<RawUser> users;
  std::vector<RawAsset> assets;  // assets this connector owns
  std::vector<RawTag> tags;
  std::vector<RawPolicy> policies;
  std::vector<RawDefaultPolicy> default_policies;
  std::vector<RawAssetReference> asset_references;
  LocalEffectivePermissions effective_permissions;
  // Scheme and authority that every cual of this connector starts with; none for a connector
  // that owns no cuals of its own.
  std::optional<std::string> cual_prefix;
  // Reads of this fetch that failed, so that the data above is incomplete; the fetch command
  // reports them instead of claiming plain success.
  std::size_t failed_reads = 0;
  // The connector's own files to write once the whole fetch has completed.
  std::vector<StagedFile> staged_files;

  bool operator==(const ConnectorData&) const = default;
};

}  // namespace corbel::core::connectors
