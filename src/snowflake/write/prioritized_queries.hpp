#pragma once
// The statements of an apply in their three priority lists.

#include <string>
#include <vector>

namespace corbel::snowflake::write {

struct PrioritizedQueries {
  // Run before roles are dropped: transfers of a role's ownership to the connector's role.
  std::vector<std::string> before_role_removal;
  // Creation and removal of roles.
  std::vector<std::string> roles;
  // Role memberships, privilege grants and revocations, future grants and revocations.
  std::vector<std::string> grants;

  // The three lists in priority order, each in its own order.
  std::vector<std::string> flatten() const {
    std::vector<std::string> out = before_role_removal;
    out.insert(out.end(), roles.begin(), roles.end());
    out.insert(out.end(), grants.begin(), grants.end());
    return out;
  }
  bool operator==(const PrioritizedQueries&) const = default;
};

}  // namespace corbel::snowflake::write
