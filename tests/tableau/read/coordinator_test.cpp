// The coordinator's fetch against the fake: the nine lists, the three per-record stages, the
// cual index, the saved file, and what a failing stage does.
#include "tableau/read/coordinator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "common/worker_pool.hpp"
#include "support/error_messages.hpp"
#include "support/test_support.hpp"
#include "tableau/client/metadata_pages.hpp"
#include "tableau/read/environment_store.hpp"
#include "tableau/tableau_events.hpp"
#include "tableau/tableau_fake_site.hpp"

namespace corbel::tableau::read {
namespace {

using fixtures::Events;
using fixtures::tableau_events;
using json = nlohmann::json;
using test::tableau_grantee_entry;

class Coordinator : public fixtures::WithTableauFake {
 protected:
  void SetUp() override {
    auto site = fake_.site();
    site->users = {test::tableau_user_item("u1", "alice", "Viewer"),
                   test::tableau_user_item("u2", "bob", "Creator"),
                   test::tableau_user_item("u3", "carol", "GalacticEmperor")};
    site->groups = {test::tableau_group_item("g1", "Finance")};
    site->group_members = {{"g1", {"u1", "ghost", "u2"}}};
    site->projects = {test::tableau_project_item("p1", "Finance"),
                      test::tableau_project_item("p2", "Q3 Reports", "p1")};
    site->datasources = {test::tableau_content_item("d1", "Orders", "p1")};
    site->flows = {test::tableau_content_item("f1", "Clean", "p1")};
    site->workbooks = {test::tableau_workbook_item("w1", "Rev", "p2")};
    site->views = {test::tableau_view_item("v1", "Summary", "p2", "w1")};
    site->metrics = {test::tableau_metric_item("m1", "Growth", "p2", "v1")};
    site->lenses = {test::tableau_lens_item("l1", "Ask", "p1", "d1")};
    site->permissions = {
        {"workbooks/w1", json::array({tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})})},
        {"projects/p1", json::array({tableau_grantee_entry("user", "u1", {{"Write", "Allow"}})})},
        {"datasources/d1",
         json::array({tableau_grantee_entry("user", "u2", {{"Connect", "Deny"}})})},
    };
    site->default_permissions = {
        {"p1/workbooks", json::array({tableau_grantee_entry(
                             "group", "g1", {{"Read", "Allow"}, {"ExportXml", "Allow"}})})},
    };
  }

  // A coordinator whose fetches say what they do to said_.
  TableauCoordinator coordinator(std::optional<std::filesystem::path> dir) {
    return TableauCoordinator(model::Environment{}, std::move(dir), signed_in(said_));
  }

  test::TempDir dir_;
  test::RecordingSink said_;
};

TEST_F(Coordinator, FetchesEveryKindWithPermissionsDefaultsAndMembers) {
  auto c = coordinator(dir_.path());
  c.update();
  const model::Environment& env = c.environment();

  EXPECT_EQ(env.users.size(), 2u);  // carol's unknown role skips her, and that is said
  EXPECT_EQ(tableau_events<events::UserSkipped>(said_),
            (std::vector<events::UserSkipped>{
                {.name = "carol", .id = "u3", .site_role = "GalacticEmperor"}}));
  EXPECT_EQ(env.projects.size(), 2u);
  EXPECT_EQ(env.datasources.count("d1"), 1u);
  EXPECT_EQ(env.flows.count("f1"), 1u);
  EXPECT_EQ(env.workbooks.count("w1"), 1u);
  EXPECT_EQ(env.views.count("v1"), 1u);
  EXPECT_EQ(env.metrics.count("m1"), 1u);
  EXPECT_EQ(env.lenses.count("l1"), 1u);

  // Members in answer order; the member the users list lacks is said and left out.
  const model::Group& finance = env.groups.at("g1");
  ASSERT_EQ(finance.includes.size(), 2u);
  EXPECT_EQ(finance.includes[0].id, "u1");
  EXPECT_EQ(finance.includes[1].id, "u2");
  const auto strangers = tableau_events<events::MemberNotInUsers>(said_);
  ASSERT_EQ(strangers.size(), 1u);
  EXPECT_EQ(strangers[0].user_id, "ghost");
  EXPECT_EQ(strangers[0].group_id, "g1");
  // The users the fetch holds, in their debug form, sorted by id.
  EXPECT_TRUE(strangers[0].known_users.starts_with("{\"u1\": User { id: \"u1\""))
      << strangers[0].known_users;
  EXPECT_TRUE(strangers[0].known_users.ends_with("Creator }}")) << strangers[0].known_users;

  // Grantees are the records as listed, before any member was filled in.
  const auto& workbook_permissions = env.workbooks.at("w1").permissions;
  ASSERT_EQ(workbook_permissions.size(), 1u);
  const auto* grantee = std::get_if<model::Group>(&workbook_permissions[0].grantee);
  ASSERT_NE(grantee, nullptr);
  EXPECT_EQ(grantee->id, "g1");
  EXPECT_TRUE(grantee->includes.empty());
  EXPECT_EQ(workbook_permissions[0].capabilities, (model::Capabilities{{"Read", "Allow"}}));
  EXPECT_EQ(env.datasources.at("d1").permissions.at(0).capabilities,
            (model::Capabilities{{"Connect", "Deny"}}));
  EXPECT_TRUE(env.views.at("v1").permissions.empty());  // no granteeCapabilities: none

  const model::Project& p1 = env.projects.at("p1");
  ASSERT_EQ(p1.permissions.size(), 1u);
  EXPECT_EQ(p1.default_permissions.at("project"), p1.permissions);
  EXPECT_EQ(p1.default_permissions.at("workbook").at(0).capabilities,
            (model::Capabilities{{"Read", "Allow"}, {"ExportXml", "Allow"}}));
  EXPECT_EQ(p1.default_permissions.at("view").at(0).capabilities,
            (model::Capabilities{{"Read", "Allow"}}));
  EXPECT_EQ(p1.default_permissions.count("datasource"), 0u);  // that answer had no list
  const model::Project& p2 = env.projects.at("p2");
  EXPECT_EQ(p2.default_permissions.size(), 1u);
  EXPECT_TRUE(p2.default_permissions.at("project").empty());

  // One index entry per asset, each leading back to its kind and id.
  EXPECT_EQ(env.cual_id_map.size(), 8u);
  const std::string prefix = "tableau://" + fake_.server_name() + "@sales";
  EXPECT_EQ(
      env.cual_id_map.at(core::model::cual::Cual(prefix + "/Finance/Q3%20Reports?type=project")),
      (model::TableauAssetReference{.asset_type = model::TableauAssetType::Project, .id = "p2"}));
  EXPECT_EQ(
      env.cual_id_map.at(
          core::model::cual::Cual(prefix + "/Finance/Q3%20Reports/Rev/Summary?type=view")),
      (model::TableauAssetReference{.asset_type = model::TableauAssetType::View, .id = "v1"}));

  // The fetch writes nothing itself: the file it stages is the environment's text, and loads
  // back to the same environment once written.
  EXPECT_FALSE(std::filesystem::exists(environment_path(dir_.path())));
  const auto staged = c.staged_environment();
  ASSERT_TRUE(staged.has_value());
  EXPECT_EQ(staged->path, environment_path(dir_.path()));
  EXPECT_EQ(staged->content, write_environment(env));
  test::write_text(staged->path, staged->content);
  EXPECT_EQ(load_environment(dir_.path()), env);
  EXPECT_TRUE(tableau_events<events::StageRequestFailed>(said_).empty());
}

// carol's site role "GalacticEmperor" is unknown, so she is skipped; what names her (a permission,
// a default permission, an ownership, a group membership) is skipped with her, under her one
// event, and the fetch goes on.
// Real sites list the group entries before the user entries; the fake's switch answers so, and
// the fetch keeps the entries in the order answered, current capabilities included.
TEST_F(Coordinator, PermissionEntriesComeInTheOrderTheSiteListsThem) {
  {
    auto site = fake_.site();
    site->permissions["workbooks/w1"] = json::array(
        {tableau_grantee_entry("user", "u2", {{"ExtractRefresh", "Deny"}}),
         tableau_grantee_entry("group", "g1", {{"Read", "Allow"}, {"ExtractRefresh", "Allow"}})});
    site->default_permissions["p1/workbooks"] = site->permissions["workbooks/w1"];
  }
  for (const bool groups_first : {false, true}) {
    SCOPED_TRACE(groups_first ? "group entries first" : "entries as held");
    fake_.set_group_entries_first(groups_first);
    auto c = coordinator(std::nullopt);
    c.update();
    const auto& env = c.environment();
    for (const auto* grants : {&env.workbooks.at("w1").permissions,
                               &env.projects.at("p1").default_permissions.at("workbook")}) {
      ASSERT_EQ(grants->size(), 2u);
      EXPECT_EQ(std::holds_alternative<model::Group>((*grants)[0].grantee), groups_first);
      EXPECT_EQ(std::holds_alternative<model::User>((*grants)[1].grantee), groups_first);
    }
    const auto& user_entry = env.workbooks.at("w1").permissions[groups_first ? 1 : 0];
    EXPECT_EQ(user_entry.capabilities, (model::Capabilities{{"ExtractRefresh", "Deny"}}));
  }
}

TEST_F(Coordinator, WhatNamesASkippedUserIsSkippedWithHerUnderOneWarning) {
  {
    auto site = fake_.site();
    site->group_members = {{"g1", {"u1", "u3"}}};
    site->datasources[0]["owner"]["id"] = "u3";
    site->permissions["workbooks/w1"].push_back(
        tableau_grantee_entry("user", "u3", {{"Read", "Allow"}}));
    site->permissions["projects/p2"] =
        json::array({tableau_grantee_entry("user", "u3", {{"Write", "Allow"}}),
                     tableau_grantee_entry("user", "u2", {{"Read", "Allow"}})});
    site->default_permissions["p1/workbooks"].push_back(
        tableau_grantee_entry("user", "u3", {{"Read", "Allow"}}));
  }
  auto c = coordinator(std::nullopt);
  ASSERT_NO_THROW(c.update());
  const model::Environment& env = c.environment();

  // Her one event is all the fetch says: no unknown grantee, no stranger in the group.
  EXPECT_EQ(
      tableau_events(said_),
      (Events{events::UserSkipped{.name = "carol", .id = "u3", .site_role = "GalacticEmperor"}}));

  EXPECT_FALSE(env.users.contains("u3"));
  EXPECT_EQ(env.workbooks.at("w1").permissions.size(), 1u);
  ASSERT_EQ(env.projects.at("p2").permissions.size(), 1u);
  EXPECT_EQ(std::get<model::User>(env.projects.at("p2").permissions[0].grantee).id, "u2");
  EXPECT_EQ(env.projects.at("p1").default_permissions.at("workbook").size(), 1u);
  ASSERT_EQ(env.groups.at("g1").includes.size(), 1u);
  EXPECT_EQ(env.groups.at("g1").includes[0].id, "u1");
  EXPECT_EQ(env.datasources.at("d1").owner_id, "u3");
}

TEST_F(Coordinator, IdsGoIntoPathsAsOneEscapedSegment) {
  fake_.site()->datasources = {test::tableau_content_item("d/1?x", "Orders", "p1")};
  fake_.site()->permissions = {{"datasources/d/1?x", json::array({tableau_grantee_entry(
                                                         "user", "u1", {{"Read", "Allow"}})})}};
  auto c = coordinator(std::nullopt);
  c.update();
  EXPECT_EQ(c.environment().datasources.at("d/1?x").permissions.size(), 1u);
  const auto requests = fake_.requests_to("datasources/d/1?x/permissions");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target,
            "/api/3.16/sites/site-1/datasources/d%2F1%3Fx/permissions?pageSize=1000");
}

TEST_F(Coordinator, ACualOfTwoAssetsIsLeftOutOfTheIndex) {
  fake_.site()->workbooks.push_back(test::tableau_workbook_item("w2", "Rev", "p2"));
  auto c = coordinator(std::nullopt);
  c.update();
  const model::Environment& env = c.environment();
  EXPECT_EQ(env.workbooks.size(), 2u);
  const std::string prefix = "tableau://" + fake_.server_name() + "@sales";
  const std::string rev = prefix + "/Finance/Q3%20Reports/Rev?type=workbook";
  EXPECT_FALSE(env.cual_id_map.contains(core::model::cual::Cual(rev)));
  EXPECT_TRUE(env.cual_id_map.contains(core::model::cual::Cual(prefix + "/Finance?type=project")));
  EXPECT_EQ(tableau_events<events::AmbiguousCualDropped>(said_),
            (std::vector<events::AmbiguousCualDropped>{
                {.cual_value = rev,
                 .assets = {{model::TableauAssetType::Workbook, "w1"},
                            {model::TableauAssetType::Workbook, "w2"}}}}));
}

TEST_F(Coordinator, WithoutADataDirectoryNothingIsWrittenNorStaged) {
  auto c = coordinator(std::nullopt);
  c.update();
  EXPECT_EQ(c.environment().users.size(), 2u);
  EXPECT_FALSE(c.staged_environment().has_value());
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(Coordinator, TheStagedFileLiesInTheDataDirectoryWhichTheFetchDoesNotCreate) {
  auto nested = coordinator(dir_ / "a/b/tab");
  nested.update();
  EXPECT_FALSE(std::filesystem::exists(dir_ / "a"));
  const auto staged = nested.staged_environment();
  ASSERT_TRUE(staged.has_value());
  EXPECT_EQ(staged->path, dir_ / "a/b/tab/tableau_env.json");
  EXPECT_EQ(staged->content, write_environment(nested.environment()));
}

// The failures a fetch said, in order: "list <list>: <error>" for a list that could not be read,
// "<stage> stage: <error>" for a failed request of a per-record stage.
std::vector<std::string> failures_said(const test::RecordingSink& sink) {
  std::vector<std::string> said;
  for (const auto& event : tableau_events(sink)) {
    if (const auto* list = std::get_if<events::ListFetchFailed>(&event)) {
      said.push_back("list " + list->list + ": " + list->error);
    } else if (const auto* failed = std::get_if<events::StageRequestFailed>(&event)) {
      const char* stage = failed->stage == events::FetchStage::Permissions ? "permissions"
                          : failed->stage == events::FetchStage::DefaultPermissions
                              ? "default permissions"
                              : "group memberships";
      said.push_back(std::string(stage) + " stage: " + failed->error);
    }
  }
  return said;
}

// A failing stage fails the fetch: the coordinator keeps its environment and the saved file
// stays byte for byte as it was.
struct FailingStage {
  const char* label;
  std::vector<test::TableauRouteControl> controls;
  std::vector<std::string> failures;  // the start of each failure said, in this order
  std::string summary;                // the start of the outermost message
};

class FailedStage : public Coordinator, public ::testing::WithParamInterface<FailingStage> {};

TEST_P(FailedStage, KeepsTheSavedEnvironment) {
  auto c = coordinator(dir_.path());
  c.update();
  const auto saved = c.staged_environment();
  ASSERT_TRUE(saved.has_value());
  test::write_text(saved->path, saved->content);
  const std::string before = test::read_text(environment_path(dir_.path()));
  const model::Environment held = c.environment();

  fake_.site()->users.push_back(test::tableau_user_item("u9", "zed", "Viewer"));
  for (const auto& control : GetParam().controls) fake_.control(control);
  said_.events.clear();  // what the first fetch said
  const auto chain = test::error_messages([&] { c.update(); });
  ASSERT_FALSE(chain.empty());
  EXPECT_TRUE(chain[0].starts_with(GetParam().summary)) << chain[0];
  const auto failures = failures_said(said_);
  ASSERT_EQ(failures.size(), GetParam().failures.size()) << ::testing::PrintToString(failures);
  for (std::size_t i = 0; i < failures.size(); ++i) {
    EXPECT_TRUE(failures[i].starts_with(GetParam().failures[i])) << failures[i];
  }
  EXPECT_EQ(test::read_text(environment_path(dir_.path())), before);
  EXPECT_EQ(c.environment(), held);
  EXPECT_EQ(c.staged_environment(), saved);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, FailedStage,
    ::testing::Values(
        FailingStage{"users list",
                     {{.route = "users", .status = 500, .body = "{}"}},
                     {"list users: HTTP status server error (500"},
                     "fetching the Tableau site failed: 1 of 9 lists could not be read"},
        FailingStage{
            "two lists, reported users first",
            {{.route = "graphql:workbooksConnection", .status = 500, .body = "{}", .latency = {}},
             {.route = "users",
              .status = 400,
              .body = "{}",
              .latency = std::chrono::milliseconds(100)}},
            {"list users: ", "list workbooks: "},
            "fetching the Tableau site failed: 2 of 9 lists could not be read"},
        FailingStage{"lens list not a list",
                     {{.route = "-/askdata/lenses", .status = 200, .body = R"({"lenses": {}})"}},
                     {"list lenses: incorrect data structure: {}"},
                     "fetching the Tableau site failed: 1 of 9"},
        FailingStage{"permissions not a list",
                     {{.route = "datasources/d1/permissions",
                       .status = 200,
                       .body = R"({"permissions": {"granteeCapabilities": {}}})"}},
                     {"permissions stage: unable to parse permissions"},
                     "fetching the Tableau site failed: 1 of 8 permission requests failed"},
        FailingStage{"permission read refused",
                     {{.route = "flows/f1/permissions",
                       .status = 403,
                       .body = R"({"error": {"code": "403004", "summary": "Forbidden"}})"}},
                     {"permissions stage: HTTP status client error (403"},
                     "fetching the Tableau site failed: 1 of 8 permission requests failed"},
        FailingStage{
            "permission read not found without the kind's code",
            {{.route = "flows/f1/permissions",
              .status = 404,
              .body = R"({"error": {"code": "404006", "summary": "Resource Not Found"}})"}},
            {"permissions stage: HTTP status client error (404"},
            "fetching the Tableau site failed: 1 of 8 permission requests failed"},
        FailingStage{
            "default permissions",
            {{.route = "projects/p2/default-permissions/flows", .status = 503, .body = "{}"}},
            {"default permissions stage: HTTP status server error"},
            "fetching the Tableau site failed: 1 of 2 default permission requests"},
        FailingStage{"group members",
                     {{.route = "groups/g1/users", .status = 403, .body = "{}"}},
                     {"group memberships stage: getting membership for group Finance"},
                     "fetching the Tableau site failed: 1 of 1 group membership requests"}),
    [](const auto& info) {
      std::string name = info.param.label;
      std::replace_if(
          name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
      return name;
    });

// Content deleted after its list was read answers its permission read with 404 and its kind's
// code; a user or group added after the lists were read shows up as an unknown grantee. The fetch
// leaves both out, said once per list, and keeps everything else.
TEST_F(Coordinator, ContentDeletedAndGranteesAddedDuringTheFetchAreLeftOut) {
  fake_.change_site_after_lists([](test::TableauFakeSite& site) {
    for (const auto& [collection, id] : std::vector<std::pair<std::string, std::string>>{
             {"workbooks", "w1"}, {"views", "v1"}, {"datasources", "d1"}, {"flows", "f1"}}) {
      test::tableau_delete_item(site, collection, id);
    }
    site.users.push_back(test::tableau_user_item("u9", "zed", "Viewer"));
    site.groups.push_back(test::tableau_group_item("g9", "New hires"));
    site.permissions["projects/p1"].push_back(
        tableau_grantee_entry("user", "u9", {{"Read", "Allow"}}));
    site.permissions["projects/p1"].push_back(
        tableau_grantee_entry("group", "g9", {{"Read", "Allow"}}));
    site.permissions["metrics/m1"] =
        json::array({tableau_grantee_entry("user", "u9", {{"Read", "Allow"}})});
  });
  auto c = coordinator(dir_.path());
  ASSERT_NO_THROW(c.update());
  const model::Environment& env = c.environment();
  EXPECT_EQ(env.workbooks.count("w1"), 0u);
  EXPECT_EQ(env.views.count("v1"), 0u);
  EXPECT_EQ(env.datasources.count("d1"), 0u);
  EXPECT_EQ(env.flows.count("f1"), 0u);
  EXPECT_EQ(env.projects.size(), 2u);
  EXPECT_EQ(env.metrics.count("m1"), 1u);
  EXPECT_TRUE(env.metrics.at("m1").permissions.empty());
  ASSERT_EQ(env.projects.at("p1").permissions.size(), 1u);
  EXPECT_EQ(std::get<model::User>(env.projects.at("p1").permissions[0].grantee).id, "u1");
  EXPECT_EQ(env.users.count("u9"), 0u) << "the lists were read before it came";
  // One event per list, in list order, with the smallest example.
  EXPECT_EQ(tableau_events<events::VanishedItemsSkipped>(said_),
            (std::vector<events::VanishedItemsSkipped>{
                {.collection = "datasources", .count = 1, .example = "d1"},
                {.collection = "flows", .count = 1, .example = "f1"},
                {.collection = "views", .count = 1, .example = "v1"},
                {.collection = "workbooks", .count = 1, .example = "w1"}}));
  EXPECT_EQ(tableau_events<events::UnknownGranteeEntriesSkipped>(said_),
            (std::vector<events::UnknownGranteeEntriesSkipped>{
                {.kind = "metrics", .count = 1, .example = "user u9"},
                {.kind = "projects", .count = 2, .example = "group g9"}}));
}

// A project deleted between the permission stage and the defaults stage is left out as well.
TEST_F(Coordinator, AProjectDeletedBeforeItsDefaultPermissionsIsLeftOut) {
  fake_.control({.route = "projects/p2/default-permissions/workbooks",
                 .status = 404,
                 .body = R"({"error": {"code": "404005", "summary": "Resource Not Found"}})"});
  auto c = coordinator(dir_.path());
  ASSERT_NO_THROW(c.update());
  EXPECT_EQ(c.environment().projects.count("p2"), 0u);
  EXPECT_EQ(tableau_events<events::VanishedItemsSkipped>(said_),
            (std::vector<events::VanishedItemsSkipped>{
                {.collection = "projects", .count = 1, .example = "p2"}}));
}

// A Tableau Server as installed has the Metadata API off: the workbooks come from the REST list,
// lineage is skipped, said once, and everything else is read as usual.
TEST_F(Coordinator, WithTheMetadataApiOffWorkbooksComeFromTheRestListAndLineageIsSkipped) {
  for (const auto api : {test::TableauMetadataApi::Disabled, test::TableauMetadataApi::NotFound}) {
    fake_.reset_records();
    fake_.set_metadata_api(api);
    said_.events.clear();
    auto c = coordinator(dir_.path());
    ASSERT_NO_THROW(c.update());
    const model::Environment& env = c.environment();
    ASSERT_EQ(env.workbooks.count("w1"), 1u);
    const model::Workbook& workbook = env.workbooks.at("w1");
    EXPECT_EQ(workbook.name, "Rev");
    EXPECT_EQ(workbook.project_id, "p2");
    EXPECT_EQ(workbook.owner_id, "owner-1");
    EXPECT_EQ(workbook.permissions.size(), 1u);
    EXPECT_EQ(env.views.count("v1"), 1u);
    EXPECT_EQ(env.datasources.count("d1"), 1u);
    EXPECT_EQ(tableau_events<events::MetadataApiOff>(said_).size(), 1u);
    EXPECT_TRUE(tableau_events<events::LineageUpdateFailed>(said_).empty());
    EXPECT_EQ(fake_.requests_to("workbooks").size(), 1u);
    std::size_t metadata_queries = 0;
    for (const auto& request : fake_.requests()) {
      if (request.route.starts_with("graphql:")) ++metadata_queries;
    }
    EXPECT_EQ(metadata_queries, 1u) << "only the workbooks list asks the Metadata API";
  }
}

// The workbooks list is read through the paged connection form that the Metadata API documents
// for large sites, the page size and the cursor going as variables.
TEST(WorkbooksQuery, IsThePagedConnectionOfTheWorkbooksFields) {
  const std::string query = client::connection_query(kWorkbooksRoot, "", kWorkbookFields);
  EXPECT_EQ(query,
            "query corbelPage($first: Int!, $after: String) {\n"
            "  workbooksConnection(first: $first, after: $after) {\n"
            "    nodes {\n"
            "      updatedAt\n      name\n      luid\n      owner {\n        luid\n      }\n"
            "      projectLuid\n      projectName\n      embeddedDatasources {\n        id\n"
            "        name\n      }\n"
            "    }\n"
            "    pageInfo {\n      hasNextPage\n      endCursor\n    }\n"
            "  }\n"
            "}");
}

TEST_F(Coordinator, ListFetchesLeaveOutViewsAndWorkbooksWithoutAProject) {
  {
    auto site = fake_.site();
    json orphan = test::tableau_view_item("v2", "Loose", "p1", "w1");
    orphan.erase("project");
    site->views.push_back(orphan);
    json personal = test::tableau_workbook_item("w2", "Mine", "p1");
    personal["projectName"] = "Personal Space";
    json same_id_personal = test::tableau_workbook_item("w3", "Twice", "p1");
    site->workbooks.push_back(personal);
    site->workbooks.push_back(same_id_personal);
    same_id_personal["projectName"] = "Personal Space";
    site->workbooks.push_back(same_id_personal);
  }
  const auto client = signed_in();
  const auto views = fetch_views(client);
  EXPECT_EQ(views.count("v1"), 1u);
  EXPECT_EQ(views.count("v2"), 0u);
  const auto workbooks = fetch_workbooks(client);
  EXPECT_EQ(workbooks.size(), 1u);
  EXPECT_EQ(workbooks.count("w1"), 1u);
  // The query goes out as the Metadata API body, with the page size and no cursor at first.
  const auto sent = fake_.requests_to("graphql:workbooksConnection");
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(json::parse(sent.back().body),
            (json{{"query", client::connection_query(kWorkbooksRoot, "", kWorkbookFields)},
                  {"variables", {{"first", client::kMetadataPageSize}, {"after", nullptr}}}}));
}

TEST_F(Coordinator, ListFetchesNameTheirStepWhenTheRequestCannotBeBuilt) {
  const client::TableauRestClient unsigned_client(token_credentials());
  const std::vector<std::pair<std::function<void()>, std::vector<std::string>>> cases = {
      {[&] { fetch_users(unsigned_client); }, {"fetching users", "unable to find site_id"}},
      {[&] { fetch_groups(unsigned_client); }, {"fetching groups", "unable to find site_id"}},
      {[&] { fetch_projects(unsigned_client); }, {"fetching projects", "unable to find site_id"}},
      {[&] { fetch_datasources(unsigned_client); },
       {"fetching datasources", "unable to find site_id"}},
      {[&] { fetch_flows(unsigned_client); }, {"fetching flows", "unable to find site_id"}},
      {[&] { fetch_metrics(unsigned_client); }, {"fetching metrics", "unable to find site_id"}},
      {[&] { fetch_views(unsigned_client); }, {"fetching views", "unable to find site_id"}},
      {[&] { fetch_workbooks(unsigned_client); },
       {"fetching workbooks", "adding auth header", "getting token", "unable to find token"}},
      {[&] { fetch_lenses(unsigned_client); },
       {"fetching lenses", "adding auth header", "getting token", "unable to find token"}},
  };
  for (const auto& [fetch, chain] : cases) EXPECT_EQ(test::error_messages(fetch), chain);
}

TEST_F(Coordinator, ListFetchesReportTheirAnswersFaults) {
  const auto client = signed_in();
  fake_.control({.route = "-/askdata/lenses", .status = 500, .body = "{}"});
  const auto lens_error = test::error_messages([&] { fetch_lenses(client); });
  ASSERT_FALSE(lens_error.empty());
  EXPECT_EQ(lens_error[0], "fetching and parsing response");

  fake_.control(
      {.route = "graphql:workbooksConnection", .status = 200, .body = R"({"errors":[1]})"});
  EXPECT_EQ(test::error_messages([&] { fetch_workbooks(client); }),
            (std::vector<std::string>{"fetching workbooks",
                                      "the answer holds errors: \"(no message)\""}));
  fake_.clear_controls();
  fake_.control({.route = "graphql:workbooksConnection",
                 .status = 200,
                 .body = R"({"data":{"workbooksConnection":{"nodes":null}}})"});
  EXPECT_EQ(test::error_messages([&] { fetch_workbooks(client); }),
            std::vector<std::string>{"incorrect data structure: null"});
  fake_.clear_controls();
  fake_.control({.route = "users", .status = 200, .body = R"({"users":{"user":[]}})"});
  EXPECT_EQ(test::error_messages([&] { fetch_users(client); }),
            std::vector<std::string>{R"(incorrect data structure: {"users":{"user":[]}})"});
}

// What an answer holds never sizes an error: a value that is not the list is quoted by its start
// on one line, and an item nested too deeply to convert is refused while the answer is decoded.
TEST_F(Coordinator, ListAnswersOfAnySizeGiveBoundedErrors) {
  const auto client = signed_in();
  std::string wide = R"({"users":{"user":[]},"k0":"a\nb")";
  for (int i = 1; i < 3000; ++i) wide += ",\"k" + std::to_string(i) + "\":[{\"a\":[1]}]";
  wide += "}";
  fake_.control({.route = "users", .status = 200, .body = wide});
  const auto not_a_list = test::error_messages([&] { fetch_users(client); });
  ASSERT_EQ(not_a_list.size(), 1u);
  EXPECT_TRUE(
      not_a_list[0].starts_with(R"(incorrect data structure: {"k0":"a\nb","k1":[{"a":[1]}])"))
      << not_a_list[0];
  EXPECT_TRUE(not_a_list[0].ends_with("...")) << not_a_list[0];
  EXPECT_LT(not_a_list[0].size(), 300u);
  EXPECT_EQ(not_a_list[0].find('\n'), std::string::npos);

  fake_.clear_controls();
  const std::string deep = std::string(25000, '[') + std::string(25000, ']');
  fake_.control({.route = "users",
                 .status = 200,
                 .body = R"({"users":{"user":[{"id":"u1","extra":)" + deep + "}]}}"});
  const auto too_deep = test::error_messages([&] { fetch_users(client); });
  ASSERT_FALSE(too_deep.empty());
  EXPECT_TRUE(too_deep.back().starts_with("JSON nested deeper than 128 levels at line 1 column "))
      << too_deep.back();
}

// A list long enough to be built by several threads keeps the list's order: the last of two items
// with one id wins, and bad items are left out, said once with the first bad item in the list,
// not the first one found.
TEST_F(Coordinator, ALongListKeepsTheListsOrder) {
  std::vector<json> views;
  for (int i = 0; i < 9000; ++i) {
    views.push_back(
        test::tableau_view_item("v" + std::to_string(i), "View " + std::to_string(i), "p1", "w1"));
  }
  views[8500]["id"] = "v10";  // repeats the id of an early item
  fake_.site()->views = views;
  auto client = signed_in();
  const auto fetched = fetch_views(client);
  EXPECT_EQ(fetched.size(), 8999u);
  EXPECT_EQ(fetched.at("v10").name, "View 8500");
  EXPECT_EQ(fetched.at("v8999").name, "View 8999");

  fake_.site()->views[7000].erase("name");
  fake_.site()->views[3000].erase("updatedAt");
  test::RecordingSink sink;
  const auto partly = fetch_views(signed_in(sink));
  EXPECT_EQ(partly.size(), 8997u);
  EXPECT_FALSE(partly.contains("v3000") || partly.contains("v7000"));
  EXPECT_EQ(tableau_events<events::UnreadItemsSkipped>(sink),
            (std::vector<events::UnreadItemsSkipped>{
                {.list = "views",
                 .count = 2,
                 .example = "v3000",
                 .error = "parsing view information: missing field `updatedAt`"}}));
}

// A list read page by page while its records are built on another thread gives what building
// after the last page gave: the same records however the two threads meet (all on the caller, or
// on workers), bad items left out and said once with the first in list order, and a failed page
// failing the list.
TEST_F(Coordinator, AListBuiltWhileItsPagesComeFailsAndEndsAsWhenBuiltAfterTheLastPage) {
  std::vector<json> views;
  for (int i = 0; i < 3000; ++i) {
    views.push_back(
        test::tableau_view_item("v" + std::to_string(i), "View " + std::to_string(i), "p1", "w1"));
  }
  views[2500]["id"] = "v10";  // a later page repeats the id of an item of the first
  fake_.site()->views = views;
  auto client = signed_in();
  concurrency::WorkerPool no_workers(0);
  concurrency::WorkerPool workers(3);
  const auto own = fetch_views(client);
  EXPECT_EQ(own.size(), 2999u);
  EXPECT_EQ(own.at("v10").name, "View 2500");
  EXPECT_EQ(fetch_views(client, &no_workers), own);
  EXPECT_EQ(fetch_views(client, &workers), own);

  fake_.site()->views[1500].erase("name");
  fake_.site()->views[500].erase("updatedAt");
  for (auto* pool : {&no_workers, &workers}) {
    test::RecordingSink sink;
    const auto partly = fetch_views(signed_in(sink), pool);
    EXPECT_EQ(partly.size(), 2997u);
    EXPECT_FALSE(partly.contains("v500") || partly.contains("v1500"));
    EXPECT_EQ(tableau_events<events::UnreadItemsSkipped>(sink),
              (std::vector<events::UnreadItemsSkipped>{
                  {.list = "views",
                   .count = 2,
                   .example = "v500",
                   .error = "parsing view information: missing field `updatedAt`"}}));

    fake_.control({.route = "views", .page = 3, .status = 500, .body = "{}"});
    const auto bad_page = test::error_messages([&] { (void)fetch_views(client, pool); });
    fake_.clear_controls();
    ASSERT_EQ(bad_page.size(), 1u);
    EXPECT_TRUE(bad_page[0].starts_with("HTTP status server error (500")) << bad_page[0];
    EXPECT_NE(bad_page[0].find("pageNumber=3"), std::string::npos) << bad_page[0];
  }
}

TEST_F(Coordinator, EachStageHasAtMostFiftyRequestsInFlight) {
  {
    auto site = fake_.site();
    for (int i = 0; i < 120; ++i) {
      site->datasources.push_back(
          test::tableau_content_item("ds" + std::to_string(i), "DS " + std::to_string(i), "p1"));
    }
  }
  // The permission requests wait until 50 of them are in flight together (at most 10 s).
  fake_.hold_until_in_flight("/permissions", 50, std::chrono::seconds(10));
  fake_.set_latency(std::chrono::milliseconds(20));
  auto c = coordinator(std::nullopt);
  fake_.reset_records();
  c.update();
  EXPECT_EQ(fake_.peak_in_flight(), 50);
  // Every permission request was answered before the first default-permission request arrived.
  const auto requests = fake_.requests();
  std::size_t last_permission = 0;
  std::size_t first_default = requests.size();
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].route.ends_with("/permissions") &&
        requests[i].route.find("default") == std::string::npos) {
      last_permission = i;
    }
    if (requests[i].route.find("/default-permissions/") != std::string::npos) {
      first_default = std::min(first_default, i);
    }
  }
  EXPECT_LT(last_permission, first_default);
  EXPECT_EQ(c.environment().datasources.size(), 121u);
}

}  // namespace
}  // namespace corbel::tableau::read
