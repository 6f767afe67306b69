#pragma once
// The environment records made from items of Tableau's answers. Each builder reads one item with
// its answer record and adds its kind's context to a failure ("parsing user information", ...);
// lists, sets and permissions the item does not give start empty.
//
// A user whose site role, or a project whose content-permissions value, is a name this code does
// not know is skipped with a warning instead of failing its whole list: Tableau may add names,
// and one such entry should not empty the site's picture. The permissions, ownerships and group
// memberships that name a skipped user are skipped with it; the user's one warning says so.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

#include "tableau/answers/metadata_answers.hpp"
#include "tableau/answers/rest_answers.hpp"
#include "tableau/env/environment.hpp"

namespace corbel::tableau::answers {

// A user left out of a fetch because its site role is unknown: its name and the role's text.
struct SkippedUser {
  std::string name{};
  std::string site_role{};
  bool operator==(const SkippedUser&) const = default;
};
// Skipped users by Tableau user id.
using SkippedUsers = std::unordered_map<std::string, SkippedUser>;

// None for a user whose "siteRole" is unknown, with the warning "Skipping user <name> (id <id>):
// unknown site role "<role>"; the permissions, ownerships and group memberships that name this
// user are left out too"; `skipped`, when given, records the user.
std::optional<User> user_from_json(const nlohmann::json& item, SkippedUsers* skipped = nullptr);

// Whether a permission entry's grantee is a skipped user (a debug line says so); such an entry is
// left out without another warning.
bool names_skipped_user(const SerializedPermission& entry, const SkippedUsers& skipped);
Group group_from_json(const nlohmann::json& item);
// None (with a warning) for a project whose "contentPermissions" is unknown.
std::optional<Project> project_from_json(const nlohmann::json& item);
Datasource datasource_from_json(const nlohmann::json& item);
Flow flow_from_json(const nlohmann::json& item);
Metric metric_from_json(const nlohmann::json& item);
View view_from_json(const nlohmann::json& item);
Lens lens_from_json(const nlohmann::json& item);
// An item of the Metadata API's workbooks list. A workbook whose project name is exactly
// "Personal Space" gets an empty project id.
Workbook workbook_from_graphql(const nlohmann::json& item);

// The permission of one entry: a copy of the environment's group when the entry names a group,
// else of its user. Throws "no user or group for permission <entry>", "Group <id> not yet in
// environment" or "User <id> not yet in environment".
Permission permission_from_serialized(const SerializedPermission& entry,
                                      const Environment& environment);

// One entry of a project's permission answer. The owner entry of the top-level project named
// "default", whose user the site does not list, is left out (none, with a debug line); any other
// entry that cannot be converted throws "Couldn't understand Tableau permission response." with
// the conversion's error as its cause.
std::optional<Permission> project_permission_from_serialized(
    const Environment& environment, const std::string& project_name,
    const std::optional<std::string>& parent_project_id, const SerializedPermission& entry);

}  // namespace corbel::tableau::answers
