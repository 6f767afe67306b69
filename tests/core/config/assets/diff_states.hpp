/*
 * Builds policy and default-policy states with a single key, so that a diff test can write each
 * side of a comparison in one expression. The state builders fill in a value, and the `with_`
 * helpers place it under a key; larger sides come from merging several results. The names are
 * inline constants, shared by every test file that includes them.
 */
#pragma once
// Small policy states for the diff tests, and the grantees and assets they name.

#include <set>
#include <string>
#include <utility>

#include "core/config/assets/asset_project.hpp"
#include "core/config/assets/policy_states.hpp"

namespace corbel::core::config::assets::fixtures {

inline const NodeName kT1 = sf_asset({"DB", "S", "T1"}, "TABLE");
inline const NodeName kSchema = sf_asset({"DB", "S"}, "SCHEMA");
inline const NodeName kAnalysts = NodeName::group("analysts", "sf");
inline const NodeName kBob = NodeName::user("bob");

inline PolicyStates with_policy(const NodeName& asset, const NodeName& grantee, PolicyState state) {
  PolicyStates s;
  s.policies[{asset, grantee}] = std::move(state);
  return s;
}

inline PolicyState privileges(std::set<std::string> p, model::Metadata m = {}) {
  return {.privileges = std::move(p), .metadata = std::move(m)};
}

// The root is fixed to the schema and the target type to TABLE, so two results have different keys
// only if grantee or path differ.
inline PolicyStates with_default(const NodeName& grantee, DefaultPolicyState state,
                                 const std::string& path = "/*") {
  PolicyStates s;
  s.default_policies[{kSchema, path, "TABLE", grantee}] = std::move(state);
  return s;
}

inline DefaultPolicyState state(std::set<std::string> p, model::Metadata m = {},
                                bool managed = true) {
  return {.privileges = std::move(p), .metadata = std::move(m), .connector_managed = managed};
}

}  // namespace corbel::core::config::assets::fixtures
