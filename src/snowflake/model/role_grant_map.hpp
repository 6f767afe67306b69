#pragma once
// Which roles are granted directly to which user or role, from the rows of the role-grant reads.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "snowflake/model/fetched_rows.hpp"

namespace corbel::snowflake::model {

// The key of the role grant map: a user or a role, by name. A user and a role of the same name
// are different keys.
struct RoleGrantee {
  enum class Kind { User, Role };
  Kind kind = Kind::User;
  std::string name;

  static RoleGrantee user(std::string name) { return {Kind::User, std::move(name)}; }
  static RoleGrantee role(std::string name) { return {Kind::Role, std::move(name)}; }
  bool operator==(const RoleGrantee&) const = default;
};

struct RoleGranteeHash {
  std::size_t operator()(const RoleGrantee& grantee) const noexcept {
    return std::hash<std::string>{}(grantee.name) * 2 +
           (grantee.kind == RoleGrantee::Kind::Role ? 1 : 0);
  }
};

// Grantee -> the roles granted to it directly (no transitive closure).
using RoleGrantMap = std::unordered_map<RoleGrantee, std::set<std::string>, RoleGranteeHash>;

// A set of role names.
using RoleSet = std::unordered_set<std::string>;

// Reads `role_grants`; rows granted to anything but an account role ("ROLE" or "ACCOUNT ROLE")
// or "USER" are skipped with a debug line.
RoleGrantMap build_role_grant_map(const FetchedRows& fetched);

// The roles the map holds for the grantee, or none.
std::set<std::string> role_grants_of(const RoleGrantMap& map, const RoleGrantee& grantee);

// Every role that `role` inherits through one or more role grants, not `role` itself. The walk
// keeps a visited set, so role grants that form a cycle end it instead of looping.
RoleSet inherited_roles(const RoleGrantMap& map, const std::string& role);

// The roles granted to the user directly, with everything they inherit.
RoleSet user_roles(const RoleGrantMap& map, const SnowflakeUser& user);

// PUBLIC with every role granted to it, directly or further down: what every user and every role
// holds without a listed grant.
RoleSet public_roles(const RoleGrantMap& map);

}  // namespace corbel::snowflake::model
