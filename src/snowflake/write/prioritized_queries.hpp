#pragma once
// The statements of an apply in their four priority lists. A role is dropped last, and only when
// every statement before it succeeded, so that no prefix of the run leaves a role's members
// without the access it gave them (a renamed role's members hold the old role until the new one
// is theirs).

#include <string>
#include <vector>

namespace corbel::snowflake::write {

struct PrioritizedQueries {
  // Run before roles are dropped: transfers of a role's ownership to the connector's role.
  std::vector<std::string> before_role_removal{};
  // Creation of roles.
  std::vector<std::string> roles{};
  // Role memberships, privilege grants and revocations, future grants and revocations.
  std::vector<std::string> grants{};
  // Removal of roles, once every statement before succeeded.
  std::vector<std::string> role_removal{};

  // The four lists in priority order, each in its own order.
  std::vector<std::string> flatten() const {
    std::vector<std::string> out = before_role_removal;
    for (const auto* list : {&roles, &grants, &role_removal}) {
      out.insert(out.end(), list->begin(), list->end());
    }
    return out;
  }
  bool operator==(const PrioritizedQueries&) const = default;
};

}  // namespace corbel::snowflake::write
