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

using access_graph::AssetType;
using access_graph::ConnectorNamespace;
using access_graph::NodeName;
using connectors::DefaultPolicyDiffDetails;
using connectors::PolicyDiffDetails;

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

struct UserDiff {
  NodeName user;  // a User name
  // Absent when the user's memberships agree. Identity changes are applied to the graph and the
  // translator before any connector sees a diff, so they are no part of this record.
  std::optional<UserGroupsDiff> groups;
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
