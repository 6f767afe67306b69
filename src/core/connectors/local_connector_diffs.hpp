#pragma once
// One connector's share of the project's differences, named the way the connector names things:
// users, groups and grantees by local name, assets by cual. The argument of plan and apply.

#include <map>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/connectors/policy_diff_details.hpp"
#include "core/model/cual.hpp"
#include "core/model/node_name.hpp"

namespace corbel::core::connectors {

using model::AssetType;
using model::cual::Cual;

// Local names of users, groups, policies or tags.
using NameSet = std::set<std::string>;

struct LocalGroupDiffDetails {
  // A new group, member of these groups.
  struct Add {
    NameSet member_of{};
    bool operator==(const Add&) const = default;
  };
  struct Remove {
    bool operator==(const Remove&) const = default;
  };
  struct Modify {
    NameSet member_of_added{};
    NameSet member_of_removed{};
    bool operator==(const Modify&) const = default;
  };

  std::variant<Add, Remove, Modify> value;

  LocalGroupDiffDetails(Add v) : value(std::move(v)) {}
  LocalGroupDiffDetails(Remove v) : value(std::move(v)) {}
  LocalGroupDiffDetails(Modify v) : value(std::move(v)) {}
  bool operator==(const LocalGroupDiffDetails&) const = default;
};

struct LocalGroupDiff {
  std::string group{};
  LocalGroupDiffDetails details;
  bool operator==(const LocalGroupDiff&) const = default;
};

struct LocalUserDiff {
  std::string user{};
  NameSet groups_added{};
  NameSet groups_removed{};
  bool operator==(const LocalUserDiff&) const = default;
};

// The policy changes on one asset, per grantee.
struct LocalPolicyDiff {
  Cual asset{};
  std::map<std::string, PolicyDiffDetails> users{};
  std::map<std::string, PolicyDiffDetails> groups{};
  bool operator==(const LocalPolicyDiff&) const = default;
};

// The default-policy changes of one root asset, matching path and target type, per grantee.
struct LocalDefaultPolicyDiff {
  Cual root_asset{};
  std::string matching_path{};
  AssetType target_type{};
  std::map<std::string, DefaultPolicyDiffDetails> users{};
  std::map<std::string, DefaultPolicyDiffDetails> groups{};
  bool operator==(const LocalDefaultPolicyDiff&) const = default;
};

struct LocalConnectorDiffs {
  std::vector<LocalGroupDiff> groups{};
  std::vector<LocalUserDiff> users{};
  std::vector<LocalDefaultPolicyDiff> default_policies{};
  std::vector<LocalPolicyDiff> policies{};

  // No change of any kind.
  bool empty() const {
    return groups.empty() && users.empty() && default_policies.empty() && policies.empty();
  }
  bool operator==(const LocalConnectorDiffs&) const = default;
};

}  // namespace corbel::core::connectors
