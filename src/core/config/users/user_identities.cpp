#include "core/config/users/user_identities.hpp"

#include <exception>
#include <optional>

#include "core/config/users/groups_config.hpp"
#include "core/config/users/users_config.hpp"

namespace corbel::core::config::users {

translate::IdentityTable configured_user_identities(const project::Corbel& corbel) {
  std::optional<GroupConfig> groups;
  try {
    groups = get_validated_group_config(corbel);
  } catch (const std::exception&) {
    // Without a valid groups file the users configuration cannot be validated either.
  }
  if (!groups) return {};
  return resolve_user_identities(corbel, *groups);
}

translate::IdentityTable resolve_user_identities(const project::Corbel& corbel,
                                                 const std::set<config::files::GroupYaml>& groups) {
  UserConfig users = get_validated_user_config(corbel, groups);
  translate::IdentityTable table;
  for (const auto& [path, user] : users) {
    for (const auto& [connector, local] : user.identifiers) {
      table[connector].insert(access_graph::NodeName::user(user.name), local);
    }
  }
  return table;
}

}  // namespace corbel::core::config::users
