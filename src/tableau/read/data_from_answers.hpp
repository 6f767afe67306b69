#pragma once
// The environment's data made from items of Tableau's answers. Each builder reads one item with
// its answer record and adds its kind's context to a failure ("parsing user information", ...);
// lists, sets and permissions the item does not give start empty.
//
// A user whose site role, or a project whose content-permissions value, is a name this code does
// not know is skipped, and said to the sink, instead of failing its whole list: Tableau may add
// names, and one such entry should not empty the site's picture. The permissions, ownerships and
// group memberships that name a skipped user are skipped with it; the user's one event says so.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/diagnostics.hpp"
#include "tableau/client/metadata_answers.hpp"
#include "tableau/client/rest_answers.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::read {

// A user left out of a fetch because its site role is unknown: its name and the role's text.
struct SkippedUser {
  std::string name{};
  std::string site_role{};
  bool operator==(const SkippedUser&) const = default;
};
// Skipped users by Tableau user id.
using SkippedUsers = std::unordered_map<std::string, SkippedUser>;

// None for a user whose "siteRole" is unknown, said to `sink` (events::UserSkipped); `skipped`,
// when given, records the user.
std::optional<model::User> user_from_json(const nlohmann::json& item,
                                          diagnostics::Sink& sink = diagnostics::silent(),
                                          SkippedUsers* skipped = nullptr);

// Whether a permission entry's grantee is a skipped user (a debug line says so); such an entry is
// left out without another event.
bool names_skipped_user(const client::SerializedPermission& entry, const SkippedUsers& skipped);
model::Group group_from_json(const nlohmann::json& item);
// None (said to `sink`: events::ProjectSkipped) for a project whose "contentPermissions" is
// unknown.
std::optional<model::Project> project_from_json(const nlohmann::json& item,
                                                diagnostics::Sink& sink = diagnostics::silent());
model::Datasource datasource_from_json(const nlohmann::json& item);
model::Flow flow_from_json(const nlohmann::json& item);
model::Metric metric_from_json(const nlohmann::json& item);
model::View view_from_json(const nlohmann::json& item);
model::Lens lens_from_json(const nlohmann::json& item);
// An item of the Metadata API's workbooks list. A workbook whose project name is exactly
// "Personal Space" gets an empty project id.
model::Workbook workbook_from_graphql(const nlohmann::json& item);
// An item of the REST API's workbooks list (id, name, updatedAt, project, owner); it says
// nothing of embedded sources.
model::Workbook workbook_from_json(const nlohmann::json& item);

// The permission of one entry: a copy of the environment's group when the entry names a group,
// else of its user. Throws "no user or group for permission <entry>", "Group <id> not yet in
// environment" or "User <id> not yet in environment".
model::Permission permission_from_serialized(const client::SerializedPermission& entry,
                                             const model::Environment& environment);

// One entry of a project's permission answer. The owner entry of the top-level project named
// "default", whose user the site does not list, is left out (none, with a debug line); any other
// entry that cannot be converted throws "Couldn't understand Tableau permission response." with
// the conversion's error as its cause.
std::optional<model::Permission> project_permission_from_serialized(
    const model::Environment& environment, const std::string& project_name,
    const std::optional<std::string>& parent_project_id, const client::SerializedPermission& entry);

}  // namespace corbel::tableau::read
