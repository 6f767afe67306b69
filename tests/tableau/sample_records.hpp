#pragma once
// Small builders of environment records for the Tableau model tests.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "tableau/env/environment.hpp"

namespace corbel::tableau::samples {

inline User user(const std::string& id, SiteRole role) {
  return User{.id = id,
              .name = id + "-name",
              .email = id + "@example.com",
              .external_auth_user_id = "ext-" + id,
              .full_name = "Full " + id,
              .site_role = role};
}

inline Project project(const std::string& id, const std::string& name,
                       std::optional<std::string> parent = std::nullopt,
                       const std::string& owner = "owner") {
  return Project{.id = id,
                 .name = name,
                 .owner_id = owner,
                 .parent_project_id = std::move(parent),
                 .controlling_permissions_project_id = std::nullopt,
                 .permissions = {},
                 .content_permissions = ContentPermissions::ManagedByOwner,
                 .default_permissions = {}};
}

inline Group group(const std::string& id, const std::string& name, std::vector<User> members = {}) {
  return Group{.id = id, .name = name, .includes = std::move(members)};
}

inline Permission grant(Grantee grantee, std::map<std::string, std::string> capabilities) {
  return Permission{.grantee = std::move(grantee),
                    .capabilities = Capabilities(capabilities.begin(), capabilities.end())};
}

}  // namespace corbel::tableau::samples
