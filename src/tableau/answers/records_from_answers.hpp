#pragma once
// The environment records made from items of Tableau's answers. Each builder reads one item with
// its answer record and adds its kind's context to a failure ("parsing user information", ...);
// lists, sets and permissions the item does not give start empty.
//
// A user whose site role, or a project whose content-permissions value, is a name this code does
// not know is skipped with a warning instead of failing its whole list: Tableau may add names,
// and one such entry should not empty the site's picture.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "tableau/answers/metadata_answers.hpp"
#include "tableau/answers/rest_answers.hpp"
#include "tableau/env/environment.hpp"

namespace corbel::tableau::answers {

// None (with a warning) for a user whose "siteRole" is unknown.
std::optional<User> user_from_json(const nlohmann::json& item);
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
