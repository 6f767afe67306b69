// Records of the REST answers: users, groups, projects, permission entries, paging, and the
// content list items, with the reader's errors and the contexts their builders add.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/captured_output.hpp"
#include "support/error_messages.hpp"
#include "tableau/read/data_from_answers.hpp"
#include "tableau/tableau_events.hpp"

namespace corbel::tableau::read {
namespace {

using nlohmann::json;

// The baseline user that the tests below alter one field at a time, so a changed value here shifts
// expectations in several of them. The `lastLogin` key has no counterpart in the record compared
// below, which shows that an extra key does not fail the read.
const json kUserJson = json::parse(
    R"({"id": "u1", "name": "ann", "email": "a@x", "externalAuthUserId": "", "fullName": "Ann", "siteRole": "Creator", "lastLogin": "2024"})");
// The owner is a nested object, while the parent project is given as a plain id. With "p0" as
// parent this is a nested project; the top-level form is made from it by nulling or removing
// `parentProjectId`.
const json kProjectJson = json::parse(
    R"({"name": "P", "id": "p1", "owner": {"id": "u1", "name": "ann"}, "parentProjectId": "p0", "updatedAt": "t", "contentPermissions": "ManagedByOwner", "description": "x"})");
// Serves the flow reader as well as the datasource reader, since both take the same item shape.
const json kDatasource = json::parse(
    R"({"name": "D", "id": "d1", "updatedAt": "t", "owner": {"id": "u1"}, "project": {"id": "p1", "name": "P"}, "hasExtracts": false, "tags": {}})");
// `project` carries only an id here, so its name is not required. `suspended` is true so that a
// reader which left the flag at false would be noticed.
const json kMetric = json::parse(
    R"({"name": "M", "id": "m1", "updatedAt": "t", "owner": {"id": "u1"}, "project": {"id": "p1"}, "underlyingView": {"id": "v1"}, "suspended": true})");
const json kView = json::parse(
    R"({"name": "V", "id": "v1", "owner": {"id": "u1"}, "project": {"id": "p1"}, "workbook": {"id": "w1"}, "updatedAt": ""})");
// Lens items differ from the other content: keys are in snake case and the ids are plain strings
// rather than nested objects. The LensCamelCase and LensNestedIds cases below hold the reader to
// that.
const json kLens = json::parse(
    R"({"name": "L", "id": "l1", "datasource_id": "d1", "owner_id": "u1", "project_id": "p1"})");

// Takes the item by value, so the shared constants stay unchanged. The key is added if absent and
// replaced if present; passing `nullptr` stores a JSON null, which is a different input from a
// missing key.
json with_rest_field(json item, const std::string& key, json value) {
  item[key] = std::move(value);
  return item;
}
// Erasing a key that is not there does nothing, so a misspelt key would leave the item whole and
// the test would silently check the unaltered record.
json without_rest_field(json item, const std::string& key) {
  item.erase(key);
  return item;
}

TEST(RestAnswers, BuildsEnvironmentRecords) {
  const auto user = user_from_json(kUserJson);
  // The reader returns an optional, so this must stop the test before the value is dereferenced.
  ASSERT_TRUE(user);
  EXPECT_EQ(*user, (model::User{.id = "u1",
                                .name = "ann",
                                .email = "a@x",
                                .external_auth_user_id = "",
                                .full_name = "Ann",
                                .site_role = model::SiteRole::Creator}));
  // `userCount` is dropped, and the member list starts empty because the answer carries a count
  // rather than members.
  EXPECT_EQ(group_from_json(json::parse(R"({"id": "g1", "name": "G", "userCount": 3})")),
            (model::Group{.id = "g1", .name = "G", .includes = {}}));
  const auto project = project_from_json(kProjectJson);
  ASSERT_TRUE(project);
  EXPECT_EQ(project->owner_id, "u1");
  EXPECT_EQ(project->parent_project_id, "p0");
  EXPECT_EQ(project->controlling_permissions_project_id, std::nullopt);
  EXPECT_TRUE(project->permissions.empty());
  // A null parent and an absent one both give no value instead of an empty string, unlike
  // `owner_id`, which is a plain string and reads as "".
  EXPECT_EQ(project_from_json(with_rest_field(kProjectJson, "parentProjectId", nullptr))
                ->parent_project_id,
            std::nullopt);
  EXPECT_EQ(
      project_from_json(without_rest_field(kProjectJson, "parentProjectId"))->parent_project_id,
      std::nullopt);

  // The nested owner and project are flattened to their ids; the project's name "P" does not reach
  // the record.
  EXPECT_EQ(datasource_from_json(kDatasource), (model::Datasource{.id = "d1",
                                                                  .name = "D",
                                                                  .updated_at = "t",
                                                                  .project_id = "p1",
                                                                  .owner_id = "u1",
                                                                  .sources = {},
                                                                  .permissions = {}}));
  const auto flow = flow_from_json(kDatasource);
  EXPECT_EQ(flow.project_id, "p1");
  EXPECT_EQ(flow.owner_id, "u1");
  const auto metric = metric_from_json(kMetric);
  EXPECT_EQ(metric.underlying_view_id, "v1");
  EXPECT_TRUE(metric.suspended);
  EXPECT_EQ(view_from_json(kView).workbook_id, "w1");
  EXPECT_EQ(view_from_json(without_rest_field(kView, "project")).project_id, "");
  EXPECT_EQ(lens_from_json(kLens).datasource_id, "d1");
  // The array form of an answer item.
  EXPECT_EQ(client::read_group_info(json::parse(R"(["G", "g1"])")),
            (client::GroupInfo{.name = "G", .id = "g1"}));
  // The paging numbers stay text, as they arrive; the PageSizeNumber case below shows that a JSON
  // number is refused.
  EXPECT_EQ(
      client::read_pagination_info(json::parse(R"({"pageSize": "100", "totalAvailable": "7"})")),
      (client::PaginationInfo{.page_size = "100", .total_available = "7"}));
}

// One faulty input: `read` must throw, and `messages` is the whole error chain, outermost context
// first. A reader that adds no context of its own gives a chain of one message.
struct ErrorCase {
  std::string name;
  std::function<void()> read;
  std::vector<std::string> messages;
};

// Real answers leave out, or give as null, what is not set or not visible: a user's email, full
// name and external id; the owner, project and update time of content and projects. Each reads
// as empty.
TEST(RestAnswers, AttributesRealAnswersLeaveOutReadAsEmpty) {
  EXPECT_EQ(user_from_json(without_rest_field(kUserJson, "fullName"))->full_name, "");
  EXPECT_EQ(user_from_json(with_rest_field(kUserJson, "email", nullptr))->email, "");
  EXPECT_EQ(
      user_from_json(without_rest_field(kUserJson, "externalAuthUserId"))->external_auth_user_id,
      "");
  // Only the name is compared, because the point is that the project still reads without its
  // update time.
  EXPECT_EQ(project_from_json(without_rest_field(kProjectJson, "updatedAt"))->name,
            project_from_json(kProjectJson)->name);
  // All three fields are removed together, so the reader has to cope with several gaps in one
  // item.
  const auto bare = project_from_json(without_rest_field(
      without_rest_field(without_rest_field(kProjectJson, "owner"), "contentPermissions"),
      "updatedAt"));
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->owner_id, "");
  // A missing `contentPermissions` falls back to ManagedByOwner. That differs from an unknown
  // value, which makes the reader skip the project.
  EXPECT_EQ(bare->content_permissions, model::ContentPermissions::ManagedByOwner);
  EXPECT_EQ(flow_from_json(without_rest_field(kDatasource, "project")).project_id, "");
  EXPECT_EQ(datasource_from_json(without_rest_field(kDatasource, "owner")).owner_id, "");
  // Null is tried here beside the absent keys above, since the two take different forms in JSON
  // but must both read as empty.
  EXPECT_EQ(view_from_json(with_rest_field(kView, "project", nullptr)).project_id, "");
  EXPECT_EQ(view_from_json(with_rest_field(kView, "owner", nullptr)).owner_id, "");
  EXPECT_EQ(metric_from_json(without_rest_field(kMetric, "owner")).owner_id, "");
}

TEST(RestAnswers, ReaderErrors) {
  // Items may come as objects or as arrays in field order, and arrays are checked for length. Too
  // few elements names the full count, as for a user with 2 of 6; too many says that fewer were
  // expected, as for a group with 3 elements, one more than its name and id.
  const std::vector<ErrorCase> cases = {
      {"UserWithoutName",
       [] { user_from_json(without_rest_field(kUserJson, "name")); },
       {"parsing user information", "missing field `name`"}},
      {"UserNumberEmail",
       [] { user_from_json(with_rest_field(kUserJson, "email", 7)); },
       {"parsing user information", "invalid type: integer `7`, expected a string"}},
      {"UserTooShort",
       [] { user_from_json(json::parse(R"(["u1", "ann"])")); },
       {"parsing user information", "invalid length 2, expected struct User with 6 elements"}},
      {"GroupTooLong",
       [] { group_from_json(json::parse(R"(["G", "g1", 3])")); },
       {"parsing group information", "invalid length 3, expected fewer elements in array"}},
      {"ProjectAsString",
       [] { project_from_json(json("p")); },
       {"parsing asset information", "invalid type: string \"p\", expected struct ProjectInfo"}},
      {"ProjectWithoutName",
       [] { project_from_json(without_rest_field(kProjectJson, "name")); },
       {"parsing asset information", "missing field `name`"}},
      {"ProjectOwnerWithoutId",
       [] { project_from_json(with_rest_field(kProjectJson, "owner", json::object())); },
       {"parsing asset information", "missing field `id`"}},
      {"PageSizeNumber",
       [] {
         // Calls the paging reader directly, so no "parsing ..." context precedes the type error.
         client::read_pagination_info(json::parse(R"({"pageSize": 100, "totalAvailable": "7"})"));
       },
       {"invalid type: integer `100`, expected a string"}},
      {"DatasourceAsNull",
       [] { datasource_from_json(nullptr); },
       {"parsing datasource information", "invalid type: null, expected struct AssetInfo"}},
      {"FlowWithoutId",
       [] { flow_from_json(without_rest_field(kDatasource, "id")); },
       {"parsing flow information", "missing field `id`"}},
      {"DatasourceShortArray",
       [] { datasource_from_json(json::parse(R"(["D", "d1"])")); },
       {"parsing datasource information",
        "invalid length 2, expected struct AssetInfo with 5 elements"}},
      {"ViewWorkbookNull",
       [] { view_from_json(with_rest_field(kView, "workbook", nullptr)); },
       {"parsing view information", "invalid type: null, expected struct IdField"}},
      {"ViewShortArray",
       [] { view_from_json(json::parse(R"(["V"])")); },
       {"parsing view information", "invalid length 1, expected struct AssetInfo with 6 elements"}},
      {"MetricWithoutUnderlyingView",
       [] { metric_from_json(without_rest_field(kMetric, "underlyingView")); },
       {"parsing metric information", "missing field `underlyingView`"}},
      {"MetricSuspendedAsText",
       [] { metric_from_json(with_rest_field(kMetric, "suspended", "true")); },
       {"parsing metric information", "invalid type: string \"true\", expected a boolean"}},
      {"MetricTooLong",
       [] { metric_from_json(json::parse(R"(["M","m","t",["u"],["p"],["v"],true,1])")); },
       {"parsing metric information", "invalid length 8, expected fewer elements in array"}},
      {"LensCamelCase",
       [] {
         // The camel case keys do not count as the expected ones, so all three ids are missing;
         // the error names the first of them, `datasource_id`.
         lens_from_json(json::parse(
             R"({"name": "L", "id": "l1", "datasourceId": "d1", "ownerId": "u1", "projectId": "p1"})"));
       },
       {"parsing lens information", "missing field `datasource_id`"}},
      {"LensNestedIds",
       [] {
         // The message calls a JSON object a map, so this is what a nested id looks like when a
         // plain string is expected.
         lens_from_json(with_rest_field(kLens, "owner_id", json{{"id", "u1"}}));
       },
       {"parsing lens information", "invalid type: map, expected a string"}},
  };
  for (const auto& c : cases) {
    // The loop has one assertion for all cases, so the trace is what tells which case failed.
    SCOPED_TRACE(c.name);
    // Comparing the full list also catches a context that was lost, added twice or put in the
    // wrong order.
    EXPECT_EQ(test::error_messages(c.read), c.messages);
  }
}

// An unknown enum text is not an error: the reader returns no value and sends an event to the
// sink. For users it also fills the optional `skipped` map.
TEST(RestAnswers, UnknownSiteRoleOrContentPermissionsSkipsTheEntryAndSaysSo) {
  test::RecordingSink sink;
  SkippedUsers skipped;
  EXPECT_EQ(
      user_from_json(with_rest_field(kUserJson, "siteRole", "SiteAdministrator"), sink, &skipped),
      std::nullopt);
  // The map is keyed by user id and keeps the name and the role text just as received, so later
  // code can tell a skipped user from one that was never listed.
  EXPECT_EQ(skipped, (SkippedUsers{{"u1", {.name = "ann", .site_role = "SiteAdministrator"}}}));
  EXPECT_EQ(fixtures::tableau_events(sink),
            (fixtures::Events{
                events::UserSkipped{.name = "ann", .id = "u1", .site_role = "SiteAdministrator"}}));

  test::RecordingSink project_sink;
  // The value differs from the accepted "ManagedByOwner" only in its first letter, so the match is
  // case-sensitive.
  EXPECT_EQ(project_from_json(with_rest_field(kProjectJson, "contentPermissions", "managedByOwner"),
                              project_sink),
            std::nullopt);
  EXPECT_EQ(fixtures::tableau_events(project_sink),
            (fixtures::Events{events::ProjectSkipped{
                .name = "P", .id = "p1", .content_permissions = "managedByOwner"}}));

  // A known role or value says nothing.
  test::RecordingSink quiet;
  // Both readers share one sink, so a single check on its events covers them.
  EXPECT_TRUE(user_from_json(kUserJson, quiet).has_value());
  EXPECT_TRUE(project_from_json(kProjectJson, quiet).has_value());
  EXPECT_TRUE(quiet.events.empty());

  // Other faults of the entry still fail it, and a site role that is not text is no name at all.
  EXPECT_EQ(
      test::error_messages([&] {
        // The role is unknown and the name is missing. The missing field must win: were the role
        // judged first, the entry would be skipped and the fault lost.
        user_from_json(without_rest_field(with_rest_field(kUserJson, "siteRole", "Boss"), "name"));
      }),
      (std::vector<std::string>{"parsing user information", "missing field `name`"}));
  EXPECT_EQ(
      test::error_messages([&] { user_from_json(with_rest_field(kUserJson, "siteRole", 3)); }),
      (std::vector<std::string>{"parsing user information",
                                "invalid type: integer `3`, expected enum SiteRole"}));
}

// Holds just user "u1" and group "g1". Grantees are looked up in these maps by id, so "u9" and
// "g9" below stand for ids that cannot be resolved.
model::Environment permission_environment() {
  model::Environment env;
  // Dereferenced without a check, which holds as long as `kUserJson` keeps a known site role.
  env.users.emplace("u1", *user_from_json(kUserJson));
  env.groups.emplace("g1", model::Group{.id = "g1", .name = "G", .includes = {}});
  return env;
}

TEST(RestAnswers, PermissionEntries) {
  const auto env = permission_environment();
  // A null group counts as no group, so the user is the grantee. The capability "Read" is given
  // twice, first as "Allow" and then as "Odd".
  const auto entry = client::read_serialized_permission(json::parse(
      R"({"group": null, "user": {"id": "u1"}, "capabilities": {"capability": [{"name": "Read", "mode": "Allow"}, {"name": "Read", "mode": "Odd"}]}})"));
  const auto p = permission_from_serialized(entry, env);
  // The grantee is the full user record from the environment, not just the id in the entry.
  EXPECT_EQ(p.grantee, model::Grantee(env.users.at("u1")));
  // The later mode replaces the earlier one, leaving a single "Read" entry. "Odd" passes through
  // as text, so modes are not checked here.
  EXPECT_EQ(p.capabilities, (model::Capabilities{{"Read", "Odd"}}));

  const auto both = client::read_serialized_permission(json::parse(
      R"({"group": {"id": "g1"}, "user": {"id": "u1"}, "capabilities": {"capability": []}})"));
  // When an entry names both, the group is taken and the user is ignored.
  EXPECT_EQ(permission_from_serialized(both, env).grantee, model::Grantee(env.groups.at("g1")));

  // Reading succeeds without user and group, since both are optional; the fault shows only when
  // the entry is turned into a permission.
  const auto neither =
      client::read_serialized_permission(json::parse(R"({"capabilities": {"capability": []}})"));
  EXPECT_EQ(test::error_messages([&] { permission_from_serialized(neither, env); }),
            std::vector<std::string>{
                "no user or group for permission SerializedPermission { group: None, user: None, "
                "capabilities: Capabilities { capability: [] } }"});
  const auto stranger = client::read_serialized_permission(
      json::parse(R"({"user": {"id": "u9"}, "capabilities": {"capability": []}})"));
  // A user id missing from the environment is an error, so users and groups have to be loaded
  // before permissions are resolved.
  EXPECT_EQ(test::error_messages([&] { permission_from_serialized(stranger, env); }),
            std::vector<std::string>{"User u9 not yet in environment"});
  const auto lost_group = client::read_serialized_permission(
      json::parse(R"({"group": {"id": "g9"}, "capabilities": {"capability": []}})"));
  EXPECT_EQ(test::error_messages([&] { permission_from_serialized(lost_group, env); }),
            std::vector<std::string>{"Group g9 not yet in environment"});
  // Unlike user and group, `capabilities` is required, and its absence already fails in the
  // reader, before any lookup.
  EXPECT_EQ(test::error_messages([] {
              client::read_serialized_permission(json::parse(R"({"user": {"id": "u1"}})"));
            }),
            std::vector<std::string>{"missing field `capabilities`"});
}

// Covers the one exception to the rule that an unknown grantee is an error: it is dropped with a
// log line when the project is named "default" and has no parent.
TEST(RestAnswers, OwnerOfTheTopLevelDefaultProjectIsLeftOut) {
  const auto env = permission_environment();
  const auto stranger = client::read_serialized_permission(
      json::parse(R"({"user": {"id": "u9"}, "capabilities": {"capability": []}})"));
  // This starts out empty, so the check on its value alone would pass even if nothing had run; the
  // log line below is what shows that the entry was skipped.
  std::optional<model::Permission> kept;
  const auto log = test::captured_log(
      [&] { kept = project_permission_from_serialized(env, "default", std::nullopt, stranger); });
  EXPECT_EQ(kept, std::nullopt);
  EXPECT_NE(log.find("Skipping owner SerializedPermission { group: None, user: Some(IdField { id: "
                     "\"u9\" }), capabilities: Capabilities { capability: [] } } for default "
                     "project."),
            std::string::npos)
      << log;
  // Each pair breaks one half of the condition: "Default" differs in case, and "default" under
  // "p0" is not top-level. Both must give the error.
  for (const auto& [name, parent] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"Default", std::nullopt}, {"default", "p0"}}) {
    SCOPED_TRACE(name);
    // The project variant puts its own context in front of the lookup error, which
    // `permission_from_serialized` alone does not add.
    EXPECT_EQ(test::error_messages(
                  [&] { project_permission_from_serialized(env, name, parent, stranger); }),
              (std::vector<std::string>{"Couldn't understand Tableau permission response.",
                                        "User u9 not yet in environment"}));
  }
  const auto known = client::read_serialized_permission(
      json::parse(R"({"user": {"id": "u1"}, "capabilities": {"capability": []}})"));
  // A user who is in the environment is kept even on the top-level default project; the exception
  // does not drop its permissions wholesale.
  EXPECT_TRUE(project_permission_from_serialized(env, "default", std::nullopt, known));
}

}  // namespace
}  // namespace corbel::tableau::read
