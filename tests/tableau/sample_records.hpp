/*
 * Builds user, project, group and permission records in memory from a few arguments, filling the
 * remaining fields with fixed or derived values. Users can be passed as the members of a group,
 * and a permission takes its grantee as a finished record, so records are composed from the bottom
 * up. No state is shared between calls.
 */
#pragma once
// Small builders of environment records for the Tableau model tests.

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "tableau/model/environment.hpp"

namespace corbel::tableau::samples {

// Text fields derive from the id, so different ids never share a name: "u1" gives "u1-name" and
// "ext-u1".
inline model::User user(const std::string& id, model::SiteRole role) {
  return model::User{.id = id,
                     .name = id + "-name",
                     .email = id + "@example.com",
                     .external_auth_user_id = "ext-" + id,
                     .full_name = "Full " + id,
                     .site_role = role};
}

// Without a parent the project is top-level. The default owner is only an id; no matching user is
// created.
inline model::Project project(const std::string& id, const std::string& name,
                              std::optional<std::string> parent = std::nullopt,
                              const std::string& owner = "owner") {
  return model::Project{.id = id,
                        .name = name,
                        .owner_id = owner,
                        .parent_project_id = std::move(parent),
                        .controlling_permissions_project_id = std::nullopt,
                        .permissions = {},
                        .content_permissions = model::ContentPermissions::ManagedByOwner,
                        .default_permissions = {}};
}

inline model::Group group(const std::string& id, const std::string& name,
                          std::vector<model::User> members = {}) {
  return model::Group{.id = id, .name = name, .includes = std::move(members)};
}

inline model::Permission grant(model::Grantee grantee,
                               std::map<std::string, std::string> capabilities) {
  return model::Permission{
      .grantee = std::move(grantee),
      .capabilities = model::Capabilities(capabilities.begin(), capabilities.end())};
}

}  // namespace corbel::tableau::samples
