#pragma once
// One grantee's change of a policy or a default policy, as the diffs of the asset files describe
// it, together with the flat states it is made of. The connector-local diffs carry these values
// unchanged, so they are defined here, below both the connectors and the asset configuration.

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "core/model/node.hpp"

namespace corbel::core::connectors {

using model::Metadata;

// What one grantee holds through policies on one asset.
struct PolicyState {
  std::set<std::string> privileges{};
  Metadata metadata{};
  bool operator==(const PolicyState&) const = default;
};

// What one grantee receives through the default policies of one root asset, matching path and
// target type.
struct DefaultPolicyState {
  std::set<std::string> privileges{};
  Metadata metadata{};
  bool connector_managed = false;
  bool operator==(const DefaultPolicyState&) const = default;
};

// The change of one grantee's policy on one asset.
struct PolicyDiffDetails {
  // The configuration gives a policy the graph lacks.
  struct Add {
    PolicyState state{};
    bool operator==(const Add&) const = default;
  };
  // The graph holds a policy the configuration no longer gives.
  struct Remove {
    PolicyState state{};
    bool operator==(const Remove&) const = default;
  };
  // Both hold one and they differ: what only the configuration has, and what only the graph has.
  struct Modify {
    PolicyState added{};
    PolicyState removed{};
    bool operator==(const Modify&) const = default;
  };

  std::variant<Add, Remove, Modify> value;

  PolicyDiffDetails(Add v) : value(std::move(v)) {}
  PolicyDiffDetails(Remove v) : value(std::move(v)) {}
  PolicyDiffDetails(Modify v) : value(std::move(v)) {}
  bool operator==(const PolicyDiffDetails&) const = default;
};

// The change of one grantee's default policy.
struct DefaultPolicyDiffDetails {
  struct Add {
    DefaultPolicyState state{};
    bool operator==(const Add&) const = default;
  };
  struct Remove {
    DefaultPolicyState state{};
    bool operator==(const Remove&) const = default;
  };
  struct Modify {
    // The configuration's flag when the two sides' connector-managed flags differ.
    std::optional<bool> connector_managed{};
    std::set<std::string> added_privileges{};
    std::set<std::string> removed_privileges{};
    Metadata added_metadata{};
    Metadata removed_metadata{};
    bool operator==(const Modify&) const = default;
  };

  std::variant<Add, Remove, Modify> value;

  DefaultPolicyDiffDetails(Add v) : value(std::move(v)) {}
  DefaultPolicyDiffDetails(Remove v) : value(std::move(v)) {}
  DefaultPolicyDiffDetails(Modify v) : value(std::move(v)) {}
  bool operator==(const DefaultPolicyDiffDetails&) const = default;
};

}  // namespace corbel::core::connectors
