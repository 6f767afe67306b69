#pragma once
// The environment's site data: users, groups, projects and permissions, and the value of its
// cual index. The User struct is also how the REST answers list users, with the same keys.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "tableau/model/asset_type.hpp"

namespace corbel::tableau::model {

enum class SiteRole : std::uint8_t {
  Creator,
  Explorer,
  ExplorerCanPublish,
  ServerAdministrator,
  SiteAdministratorExplorer,
  SiteAdministratorCreator,
  Unlicensed,
  ReadOnly,
  Viewer,
  // An ordinary role name of Tableau's, not a stand-in for names this code does not know.
  Unknown,
  // Roles of current releases, after the older ones so that stored values keep their numbers.
  Guest,
  SupportUser,
};

inline constexpr std::array<std::string_view, 12> kSiteRoleNames = {"Creator",
                                                                    "Explorer",
                                                                    "ExplorerCanPublish",
                                                                    "ServerAdministrator",
                                                                    "SiteAdministratorExplorer",
                                                                    "SiteAdministratorCreator",
                                                                    "Unlicensed",
                                                                    "ReadOnly",
                                                                    "Viewer",
                                                                    "Unknown",
                                                                    "Guest",
                                                                    "SupportUser"};

inline std::string_view site_role_name(SiteRole role) {
  return kSiteRoleNames[static_cast<std::size_t>(role)];
}

enum class ContentPermissions : std::uint8_t {
  LockedToProject,
  LockedToProjectWithoutNested,
  ManagedByOwner,
};

inline constexpr std::array<std::string_view, 3> kContentPermissionsNames = {
    "LockedToProject", "LockedToProjectWithoutNested", "ManagedByOwner"};

inline std::string_view content_permissions_name(ContentPermissions value) {
  return kContentPermissionsNames[static_cast<std::size_t>(value)];
}

struct User {
  std::string id{};
  std::string name{};
  std::string email{};
  std::string external_auth_user_id{};
  std::string full_name{};
  SiteRole site_role = SiteRole::Unlicensed;
  bool operator==(const User&) const = default;
};

struct Group {
  std::string id{};
  std::string name{};
  // The members as full records, in list order.
  std::vector<User> includes{};
  bool operator==(const Group&) const = default;
};

// Who a permission is for: a copy of the group or user record as it stood when the permission
// was built.
using Grantee = std::variant<Group, User>;

// Capability name ("Read", "ChangePermissions") to mode text ("Allow", "Deny"), as Tableau gave
// them; neither is checked here.
using Capabilities = std::unordered_map<std::string, std::string>;

struct Permission {
  Grantee grantee{};
  Capabilities capabilities{};
  bool operator==(const Permission&) const = default;
};

struct Project {
  std::string id{};
  std::string name{};
  std::string owner_id{};
  std::optional<std::string> parent_project_id{};
  std::optional<std::string> controlling_permissions_project_id{};
  std::vector<Permission> permissions{};
  ContentPermissions content_permissions = ContentPermissions::ManagedByOwner;
  // Singular kind name ("project", "workbook", "view", ...) to the default permissions of content
  // of that kind.
  std::unordered_map<std::string, std::vector<Permission>> default_permissions{};
  bool operator==(const Project&) const = default;
};

// The value of the environment's cual index: which Tableau asset a cual names.
struct TableauAssetReference {
  TableauAssetType asset_type = TableauAssetType::Project;
  std::string id{};
  bool operator==(const TableauAssetReference&) const = default;
};

// The text that names a user in the graph and in reasons: the email, or for a user without one
// the sign-in name (on Tableau Cloud usually the email address), so that users without an email
// never become one node.
inline const std::string& email_or_sign_in_name(const User& user) {
  return user.email.empty() ? user.name : user.email;
}

// One-line diagnostic forms for debug logs: the record's name and its fields by field name.
std::string debug_text(const User& user);
std::string debug_text(const Group& group);

}  // namespace corbel::tableau::model
