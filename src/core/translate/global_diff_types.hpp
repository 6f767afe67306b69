#pragma once
// The project's differences between configuration files and graph in global terms, as far as the
// translation to connector-local form reads them: group, user, default-policy and policy changes,
// named by node names. One connector's share after the per-connector split has the same form.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/connectors/policy_diff_details.hpp"
#include "core/model/node_name.hpp"

namespace corbel::core::translate {

using connectors::DefaultPolicyDiffDetails;
using connectors::PolicyDiffDetails;
using model::AssetType;
using model::ConnectorNamespace;
using model::NodeName;

// Group node names in node-name order (group name, then connector).
using GroupNameSet = std::set<NodeName>;

struct GroupDiffDetails {
  // The group is configured but not in the graph; the groups it is to be a member of.
  struct Add {
    GroupNameSet member_of;
    bool operator==(const Add&) const = default;
  };
  // The group is in the graph but no configured group yields it.
  struct Remove {
    bool operator==(const Remove&) const = default;
  };
  // The group's member-of sets differ: configured only (added), in the graph only (removed).
  struct Modify {
    GroupNameSet added;
    GroupNameSet removed;
    bool operator==(const Modify&) const = default;
  };

  std::variant<Add, Remove, Modify> value;

  GroupDiffDetails(Add v) : value(std::move(v)) {}
  GroupDiffDetails(Remove v) : value(std::move(v)) {}
  GroupDiffDetails(Modify v) : value(std::move(v)) {}
  bool operator==(const GroupDiffDetails&) const = default;
};

struct GroupDiff {
  NodeName group;                // a Group name
  ConnectorNamespace connector;  // the connector the change belongs to: the group's origin
  GroupDiffDetails details;
  bool operator==(const GroupDiff&) const = default;
};

// The groups a user is to join and to leave.
struct UserGroupsDiff {
  GroupNameSet added;
  GroupNameSet removed;
  bool operator==(const UserGroupsDiff&) const = default;
};

// An account of a user: the connector and the user's local name there. Sets of them are ordered
// by connector, then local name.
using UserIdentity = std::pair<ConnectorNamespace, std::string>;
using UserIdentitySet = std::set<UserIdentity>;

// How a user's accounts differ between the user files and the graph.
struct UserIdentityDiff {
  // The user is configured but the graph has no account for it: all its configured accounts.
  struct Add {
    UserIdentitySet identities;
    bool operator==(const Add&) const = default;
  };
  // The graph has accounts for the user but no user file names it: all its accounts in the graph.
  struct Remove {
    UserIdentitySet identities;
    bool operator==(const Remove&) const = default;
  };
  // Both sides know the user: configured only (added), in the graph only (removed).
  struct Modify {
    UserIdentitySet added;
    UserIdentitySet removed;
    bool operator==(const Modify&) const = default;
  };

  std::variant<Add, Remove, Modify> value;

  UserIdentityDiff(Add v) : value(std::move(v)) {}
  UserIdentityDiff(Remove v) : value(std::move(v)) {}
  UserIdentityDiff(Modify v) : value(std::move(v)) {}
  bool operator==(const UserIdentityDiff&) const = default;
};

struct UserDiff {
  NodeName user;  // a User name
  // Absent when the user's memberships agree.
  std::optional<UserGroupsDiff> groups;
  // Absent when the user's accounts agree. Identity changes are applied to the graph and the
  // translator before any connector sees a diff; they are shown by `diff` but never handed to a
  // connector, so a connector's share never carries one.
  std::optional<UserIdentityDiff> identity = std::nullopt;
  bool operator==(const UserDiff&) const = default;
};

// The policy changes on one asset, per grantee.
struct PolicyDiff {
  NodeName asset;  // an Asset name
  std::map<NodeName, PolicyDiffDetails> users;
  std::map<NodeName, PolicyDiffDetails> groups;
  ConnectorNamespace connector;  // the asset's connector; user grantees are looked up on it
  bool operator==(const PolicyDiff&) const = default;
};

// The default-policy changes of one root asset, matching path and target type, per grantee.
struct DefaultPolicyDiff {
  NodeName root_node;  // an Asset name
  std::map<NodeName, DefaultPolicyDiffDetails> users;
  std::map<NodeName, DefaultPolicyDiffDetails> groups;
  std::string matching_path;
  AssetType target_type;
  ConnectorNamespace connector;  // the root's connector; user grantees are looked up on it
  bool operator==(const DefaultPolicyDiff&) const = default;
};

struct GlobalDiffs {
  std::vector<GroupDiff> groups;
  std::vector<UserDiff> users;
  std::vector<DefaultPolicyDiff> default_policies;
  std::vector<PolicyDiff> policies;
  bool operator==(const GlobalDiffs&) const = default;
};

}  // namespace corbel::core::translate
