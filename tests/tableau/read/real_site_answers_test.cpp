// What a current Tableau site sends that our own answers never did: attributes left out, content
// without owner or project, group-set grantees, retired lists, paged Metadata API connections with
// errors beside data, tables without names, and transient answers. Each ordinary answer keeps the
// fetch going, with the events that say what was left out.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "common/error.hpp"
#include "common/http/events.hpp"
#include "support/captured_output.hpp"
#include "support/error_messages.hpp"
#include "tableau/model/connector_access.hpp"
#include "tableau/model/effective_permissions.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/read/coordinator.hpp"
#include "tableau/read/lineage.hpp"
#include "tableau/tableau_events.hpp"
#include "tableau/tableau_fake_site.hpp"

namespace corbel::tableau::read {
namespace {

using fixtures::tableau_events;
using json = nlohmann::json;
using test::tableau_grantee_entry;

// Records of the lists read together, whose order is the order the lists happened to end in,
// sorted by list.
template <class Record>
std::vector<Record> by_list(std::vector<Record> records) {
  std::sort(records.begin(), records.end(),
            [](const Record& a, const Record& b) { return a.list < b.list; });
  return records;
}

class RealSite : public fixtures::WithTableauFake {
 protected:
  void SetUp() override {
    auto site = fake_.site();
    site->users = {test::tableau_user_item("u1", "alice", "Viewer")};
    site->groups = {test::tableau_group_item("g1", "Finance")};
    site->projects = {test::tableau_project_item("p1", "Finance")};
    site->datasources = {test::tableau_content_item("d1", "Orders", "p1")};
    site->flows = {test::tableau_content_item("f1", "Clean", "p1")};
    site->workbooks = {test::tableau_workbook_item("w1", "Rev", "p1")};
    site->views = {test::tableau_view_item("v1", "Summary", "p1", "w1")};
    site->metrics = {test::tableau_metric_item("m1", "Growth", "p1", "v1")};
    site->lenses = {test::tableau_lens_item("l1", "Ask", "p1", "d1")};
  }

  // The Metadata API's one Snowflake database, "db1" on xy1.snowflakecomputing.com.
  void add_snowflake_database() {
    auto site = fake_.site();
    auto& graphql = site->graphql;
    graphql["databases"] = json::array({{{"id", "db1"}, {"name", "ANALYTICS"}}});
    graphql["databaseServers"] = json::array({{{"connectionType", "snowflake"},
                                               {"hostName", "xy1.snowflakecomputing.com"},
                                               {"id", "db1"}}});
  }

  // Forgets what earlier fetches said.
  void forget_said() {
    said_.events.clear();
    said_.calls.clear();
  }

  // The whole fetch, which says what it does to `said_`; its debug log in `log_`.
  model::Environment update() {
    forget_said();
    TableauCoordinator coordinator(model::Environment{}, std::nullopt, signed_in(said_));
    std::exception_ptr failure;
    log_ = test::captured_log([&] {
      try {
        coordinator.update();
      } catch (...) {
        failure = std::current_exception();
      }
    });
    if (failure) ADD_FAILURE() << render_error(failure) << "\n" << log_;
    return coordinator.environment();
  }
  // The fetch's error chain; what it says in `said_`, its debug log in `log_`.
  std::vector<std::string> failed_update() {
    forget_said();
    TableauCoordinator coordinator(model::Environment{}, std::nullopt, signed_in(said_));
    std::vector<std::string> chain;
    log_ = test::captured_log([&] { chain = test::error_messages([&] { coordinator.update(); }); });
    return chain;
  }

  test::RecordingSink said_;
  std::string log_;
};

// The REST paging example lists users with only id, name and site role; others come with null.
// Missing or null reads as empty text, is written as "", and reads back the same; a file written
// before reads as it did.
TEST_F(RealSite, UsersWithoutEmailFullNameOrExternalIdAreRead) {
  fake_.site()->users = {
      json{{"id", "u1"}, {"name", "Ashley"}, {"siteRole", "Viewer"}, {"lastLogin", ""}},
      json{{"id", "u2"},
           {"name", "michelle@example.com"},
           {"siteRole", "Creator"},
           {"email", nullptr},
           {"fullName", nullptr},
           {"externalAuthUserId", nullptr}},
      test::tableau_user_item("u3", "alan", "Explorer")};
  const model::Environment env = update();
  ASSERT_EQ(env.users.size(), 3u) << log_;
  EXPECT_EQ(env.users.at("u1"), (model::User{.id = "u1",
                                             .name = "Ashley",
                                             .email = "",
                                             .external_auth_user_id = "",
                                             .full_name = "",
                                             .site_role = model::SiteRole::Viewer}));
  EXPECT_EQ(env.users.at("u2").email, "");
  EXPECT_EQ(env.users.at("u3").email, "alan@example.com");

  const std::string text = model::write_environment(env);
  const json written = json::parse(text)["users"]["u1"];
  EXPECT_EQ(written, (json{{"id", "u1"},
                           {"name", "Ashley"},
                           {"email", ""},
                           {"externalAuthUserId", ""},
                           {"fullName", ""},
                           {"siteRole", "Viewer"}}));
  EXPECT_EQ(model::read_environment(text).users, env.users);
  // A user written without the keys, or with null, reads as empty text too.
  auto reduced = json::parse(text);
  for (auto& [id, user] : reduced["users"].items()) {
    user.erase("email");
    user["fullName"] = nullptr;
  }
  EXPECT_EQ(model::read_environment(reduced.dump()).users.at("u3").full_name, "");
}

// Two users without an email stay two users, each named by its sign-in name in the graph and in
// the reasons, each with its own permissions.
TEST_F(RealSite, TwoUsersWithoutEmailStayTwoUsersWithTheirOwnPermissions) {
  fake_.site()->users = {json{{"id", "u1"}, {"name", "ann@example.com"}, {"siteRole", "Creator"}},
                         json{{"id", "u2"}, {"name", "ben@example.com"}, {"siteRole", "Viewer"}}};
  fake_.site()->permissions["datasources/d1"] =
      json::array({tableau_grantee_entry("user", "u1", {{"Write", "Allow"}}),
                   tableau_grantee_entry("user", "u2", {{"Read", "Deny"}})});
  const model::Environment env = update();
  const auto ann = model::to_raw_user(env.users.at("u1"));
  const auto ben = model::to_raw_user(env.users.at("u2"));
  EXPECT_TRUE(ann.identifiers.contains(core::model::UserIdentifier::email("ann@example.com")));
  EXPECT_TRUE(ben.identifiers.contains(core::model::UserIdentifier::email("ben@example.com")));
  EXPECT_NE(ann.identifiers, ben.identifiers);
  const auto& permissions = env.datasources.at("d1").permissions;
  ASSERT_EQ(permissions.size(), 2u);
  EXPECT_EQ(model::explicit_reason(permissions[0].grantee),
            "Permission set explicitly on user ann@example.com.");
  EXPECT_EQ(model::explicit_reason(permissions[1].grantee),
            "Permission set explicitly on user ben@example.com.");
}

// Under limited user visibility content comes without an owner: it is kept without ownership,
// said once per list with the count. Content without a project (the official client's
// datasource_get_no_owner answer has neither) is left out, said once per list with the count
// and one id. Projects may come without owner, updatedAt or contentPermissions.
TEST_F(RealSite, ContentWithoutOwnerIsKeptAndWithoutProjectIsSkipped) {
  {
    auto site = fake_.site();
    json unowned = test::tableau_content_item("d2", "SampleDS", "p1");
    unowned.erase("owner");
    json bare = json{{"id", "d4"}, {"name", "Sample datasource"}, {"updatedAt", "2016-08-04"}};
    json unplaced = test::tableau_content_item("d3", "Loose", "p1");
    unplaced.erase("project");
    site->datasources = {test::tableau_content_item("d1", "Orders", "p1"), unowned, unplaced, bare};
    json null_owner = test::tableau_content_item("f2", "Hidden", "p1");
    null_owner["owner"] = nullptr;
    site->flows.push_back(null_owner);
    json metric = test::tableau_metric_item("m2", "Unowned", "p1", "v1");
    metric.erase("owner");
    site->metrics.push_back(metric);
    json workbook = test::tableau_workbook_item("w2", "Hidden owner", "p1");
    workbook["owner"] = nullptr;
    json unplaced_workbook = test::tableau_workbook_item("w3", "Nowhere", "p1");
    unplaced_workbook["projectLuid"] = nullptr;
    unplaced_workbook["projectName"] = nullptr;
    site->workbooks.push_back(workbook);
    site->workbooks.push_back(unplaced_workbook);
    site->projects.push_back(json{{"id", "p2"}, {"name", "Bare"}, {"parentProjectId", "p1"}});
  }

  const model::Environment env = update();
  EXPECT_EQ(env.datasources.size(), 2u);  // d1 and d2
  EXPECT_EQ(env.datasources.at("d2").owner_id, "");
  EXPECT_EQ(env.flows.at("f2").owner_id, "");
  EXPECT_EQ(env.metrics.at("m2").owner_id, "");
  EXPECT_EQ(env.workbooks.at("w2").owner_id, "");
  EXPECT_EQ(env.workbooks.count("w3"), 0u);
  const model::Project& bare_project = env.projects.at("p2");
  EXPECT_EQ(bare_project.owner_id, "");
  EXPECT_EQ(bare_project.content_permissions, model::ContentPermissions::ManagedByOwner);

  EXPECT_EQ(by_list(tableau_events<events::ContentWithoutOwner>(said_)),
            (std::vector<events::ContentWithoutOwner>{
                {.list = "datasources", .count = 1, .example = "d2"},
                {.list = "flows", .count = 1, .example = "f2"},
                {.list = "metrics", .count = 1, .example = "m2"},
                {.list = "projects", .count = 1, .example = "p2"},
                {.list = "workbooks", .count = 1, .example = "w2"}}));
  EXPECT_EQ(by_list(tableau_events<events::ContentWithoutProjectSkipped>(said_)),
            (std::vector<events::ContentWithoutProjectSkipped>{
                {.list = "datasources", .count = 2, .example = "d3"},
                {.list = "workbooks", .count = 1, .example = "w3"}}));
}

// A permission entry may name a group set: it is left out, said once per asset kind with the
// count; the asset's other entries stay.
TEST_F(RealSite, GroupSetGranteesAreSkippedAndSaidOncePerKind) {
  {
    auto site = fake_.site();
    site->flows.push_back(test::tableau_content_item("f2", "Second", "p1"));
    const json group_set = tableau_grantee_entry("groupSet", "gs1", {{"Read", "Allow"}});
    site->permissions["flows/f1"] =
        json::array({tableau_grantee_entry("group", "g1", {{"Write", "Allow"}}), group_set});
    site->permissions["flows/f2"] = json::array({group_set, group_set});
    site->permissions["projects/p1"] = json::array({group_set});
    site->default_permissions["p1/workbooks"] =
        json::array({group_set, tableau_grantee_entry("user", "u1", {{"Read", "Allow"}})});
  }

  const model::Environment env = update();
  ASSERT_EQ(env.flows.at("f1").permissions.size(), 1u);
  EXPECT_EQ(std::get<model::Group>(env.flows.at("f1").permissions[0].grantee).id, "g1");
  EXPECT_TRUE(env.flows.at("f2").permissions.empty());
  EXPECT_TRUE(env.projects.at("p1").permissions.empty());
  EXPECT_EQ(env.projects.at("p1").default_permissions.at("workbook").size(), 1u);
  // In kind order.
  EXPECT_EQ(
      tableau_events<events::GroupSetEntriesSkipped>(said_),
      (std::vector<events::GroupSetEntriesSkipped>{{.kind = "default permissions", .count = 1},
                                                   {.kind = "flows", .count = 3},
                                                   {.kind = "projects", .count = 1}}));
}

// A capability that the capability tables do not hold for the asset's kind (one a later release
// added) is left out, so that every capability a fetch keeps reads back from a policy; one event
// per kind names the count and an example, and the entry's other capabilities stay.
TEST_F(RealSite, CapabilitiesTheTablesDoNotKnowAreLeftOutAndSaidOncePerKind) {
  {
    auto site = fake_.site();
    site->permissions["workbooks/w1"] = json::array({tableau_grantee_entry(
        "group", "g1", {{"Read", "Allow"}, {"FutureInsight", "Allow"}, {"ZetaShare", "Deny"}})});
    site->permissions["projects/p1"] = json::array(
        {tableau_grantee_entry("group", "g1", {{"Read", "Allow"}, {"FutureInsight", "Allow"}})});
  }

  const model::Environment env = update();
  ASSERT_EQ(env.workbooks.at("w1").permissions.size(), 1u);
  EXPECT_EQ(env.workbooks.at("w1").permissions[0].capabilities,
            (model::Capabilities{{"Read", "Allow"}}));
  ASSERT_EQ(env.projects.at("p1").permissions.size(), 1u);
  EXPECT_EQ(env.projects.at("p1").permissions[0].capabilities,
            (model::Capabilities{{"Read", "Allow"}}));
  EXPECT_EQ(tableau_events<events::UnknownCapabilitiesSkipped>(said_),
            (std::vector<events::UnknownCapabilitiesSkipped>{
                {.kind = "projects", .count = 1, .example = "FutureInsight"},
                {.kind = "workbooks", .count = 2, .example = "FutureInsight"}}));
}

// Metrics and lenses are retired on current sites, and lenses are absent from Tableau Server: an
// answer that says the resource is not there makes the list empty, said once with the list and
// the status (and no refused request); any other failure still fails the fetch.
TEST_F(RealSite, RetiredListsAreReadAsEmptyAndOtherFailuresStillFail) {
  struct Case {
    const char* label;
    test::TableauRouteControl control;
    std::string list;
    long status;
  };
  auto with_body = [](test::TableauRouteControl control, int status, const json& body) {
    control.status = status;
    control.body = body.dump();
    return control;
  };
  const json disabled = {{"error", {{"code", "403157"}, {"summary", "Feature disabled"}}}};
  const std::vector<Case> absent = {
      {"server without lenses", test::tableau_absent_list("-/askdata/lenses"), "lenses", 404},
      {"server without metrics", test::tableau_absent_list("metrics"), "metrics", 404},
      {"cloud, retired metrics", test::tableau_retired_list("metrics"), "metrics", 400},
      {"gone", with_body(test::tableau_absent_list("metrics"), 410, json::object()), "metrics",
       410},
      {"method not allowed", with_body(test::tableau_absent_list("-/askdata/lenses"), 405, {}),
       "lenses", 405},
      {"feature disabled", with_body(test::tableau_absent_list("-/askdata/lenses"), 403, disabled),
       "lenses", 403},
  };
  for (const auto& c : absent) {
    SCOPED_TRACE(c.label);
    fake_.clear_controls();
    fake_.control(c.control);
    const model::Environment env = update();
    EXPECT_EQ(c.list == "metrics" ? env.metrics.size() : env.lenses.size(), 0u);
    EXPECT_EQ(env.datasources.size(), 1u);
    EXPECT_EQ(tableau_events<events::ListUnavailable>(said_),
              (std::vector<events::ListUnavailable>{{.list = c.list, .status = c.status}}));
    EXPECT_TRUE(tableau_events<events::RequestRefused>(said_).empty());
  }
  const std::vector<Case> failing = {
      {"other bad request",
       with_body(test::tableau_absent_list("metrics"), 400,
                 {{"error", {{"code", "400006"}, {"summary", "Bad Request"}}}}),
       "metrics", 400},
      {"forbidden", with_body(test::tableau_absent_list("-/askdata/lenses"), 403, {}), "lenses",
       403},
      {"server error", with_body(test::tableau_absent_list("metrics"), 500, {}), "metrics", 500},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.label);
    fake_.clear_controls();
    fake_.control(c.control);
    const auto chain = failed_update();
    ASSERT_FALSE(chain.empty());
    EXPECT_TRUE(chain[0].starts_with("fetching the Tableau site failed: 1 of 9 lists")) << chain[0];
    EXPECT_TRUE(tableau_events<events::ListUnavailable>(said_).empty());
    EXPECT_EQ(tableau_events<events::ListFetchFailed>(said_).size(), 1u);
  }
}

// A site without metrics or lenses may answer their default permissions as not there too: that
// kind has no default permissions, said once for the fetch; the other kinds are read.
TEST_F(RealSite, RetiredDefaultPermissionsAreReadAsNone) {
  fake_.site()->projects.push_back(test::tableau_project_item("p2", "Child", "p1"));
  fake_.site()->default_permissions["p1/workbooks"] =
      json::array({tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})});
  for (const std::string project : {"p1", "p2"}) {
    fake_.control(
        test::tableau_retired_list("projects/" + project + "/default-permissions/metrics"));
    fake_.control(test::tableau_absent_list("projects/" + project + "/default-permissions/lenses"));
  }
  const model::Environment env = update();
  EXPECT_EQ(env.projects.at("p1").default_permissions.count("metric"), 0u);
  EXPECT_EQ(env.projects.at("p1").default_permissions.count("lens"), 0u);
  EXPECT_EQ(env.projects.at("p1").default_permissions.at("workbook").size(), 1u);
  EXPECT_EQ(
      tableau_events<events::DefaultPermissionsUnavailable>(said_),
      (std::vector<events::DefaultPermissionsUnavailable>{
          {.collection = "lenses", .status = 404}, {.collection = "metrics", .status = 400}}));
  EXPECT_TRUE(tableau_events<events::RequestRefused>(said_).empty());

  // The same answer for the workbooks' defaults is a failure.
  fake_.control(test::tableau_absent_list("projects/p1/default-permissions/workbooks"));
  const auto chain = failed_update();
  ASSERT_FALSE(chain.empty());
  EXPECT_TRUE(chain[0].starts_with("fetching the Tableau site failed: 1 of 2 default permission"))
      << chain[0];
}

// A Metadata API that no longer has the metrics or lenses root field skips that kind's lineage,
// said once; the other lineage queries still run.
TEST_F(RealSite, RetiredLineageRootsAreSkippedAndTheOthersRun) {
  add_snowflake_database();
  {
    auto site = fake_.site();
    auto& graphql = site->graphql;
    graphql["databaseTables"] =
        json::array({{{"fullName", "[S].[T]"}, {"id", "t1"}, {"database", {{"id", "db1"}}}}});
    const json reads_t1 =
        json::array({{{"name", "x"}, {"luid", "f1"}, {"upstreamTables", {{{"id", "t1"}}}}}});
    graphql["flows"] = reads_t1;
    graphql["publishedDatasources"] =
        json::array({{{"name", "x"}, {"luid", "d1"}, {"upstreamTables", {{{"id", "t1"}}}}}});
  }
  fake_.control(test::tableau_undefined_root_field("metricsConnection"));
  fake_.control(test::tableau_undefined_root_field("lensesConnection"));
  const model::Environment env = update();
  EXPECT_EQ(env.flows.at("f1").derived_from.size(), 1u) << log_;
  EXPECT_EQ(env.datasources.at("d1").sources.size(), 1u) << log_;
  // In the order of the queries.
  EXPECT_EQ(tableau_events<events::LineageKindRetired>(said_),
            (std::vector<events::LineageKindRetired>{{.kind = "metrics"}, {.kind = "lenses"}}));
  EXPECT_TRUE(tableau_events<events::LineageUpdateFailed>(said_).empty());
}

// The workbooks list and every lineage query are read page by page through their connections;
// an answer with errors beside its data fails the workbooks list (so the fetch keeps the last
// environment), and makes a lineage query's failure an event that quotes the messages.
TEST_F(RealSite, PagedConnectionsWithErrorsBesideDataFailTheListOrWarn) {
  for (int i = 2; i <= 5; ++i) {
    fake_.site()->workbooks.push_back(
        test::tableau_workbook_item("w" + std::to_string(i), "Book", "p1"));
  }
  add_snowflake_database();
  json tables = json::array();
  for (int i = 1; i <= 5; ++i) {
    tables.push_back({{"fullName", "[S].[T" + std::to_string(i) + "]"},
                      {"id", "t" + std::to_string(i)},
                      {"database", {{"id", "db1"}}}});
  }
  fake_.site()->graphql["databaseTables"] = tables;
  fake_.site()->graphql["workbooks"] =
      json::array({{{"name", "Book"}, {"luid", "w5"}, {"upstreamTables", {{{"id", "t5"}}}}}});
  fake_.site()->graphql["flows"] =
      json::array({{{"name", "x"}, {"luid", "f1"}, {"upstreamTables", {{{"id", "t1"}}}}}});

  TableauCoordinator coordinator(model::Environment{}, std::nullopt, [&] {
    auto client = signed_in(said_);
    client.set_metadata_page_size(2);
    return client;
  }());
  log_ = test::captured_log([&] { coordinator.update(); });
  EXPECT_EQ(coordinator.environment().workbooks.size(), 5u) << log_;
  EXPECT_EQ(fake_.requests_to("graphql:workbooksConnection").size(), 3u + 1u);
  EXPECT_EQ(coordinator.environment().workbooks.at("w5").sources.size(), 1u) << log_;
  EXPECT_EQ(fake_.requests_to("graphql:databaseTablesConnection").size(), 3u);
  const model::Environment before = coordinator.environment();

  // Errors on the second page of the workbooks list: the fetch fails and keeps what it had.
  fake_.site()->graphql_errors = {
      {.root = "workbooks",
       .lineage = false,
       .page = 2,
       .messages = {"Reached time limit of PT5S for query execution."}}};
  std::vector<std::string> chain;
  log_ = test::captured_log([&] { chain = test::error_messages([&] { coordinator.update(); }); });
  EXPECT_EQ(chain, (std::vector<std::string>{
                       "fetching the Tableau site failed: 1 of 9 lists could not be read; the "
                       "saved environment is left as it was",
                       "unable to fetch workbooks", "fetching workbooks",
                       "the answer holds errors: \"Reached time limit of PT5S for query "
                       "execution.\""}));
  EXPECT_EQ(coordinator.environment(), before);

  // Errors on a page of a lineage query: one event quoting them; the rest of the fetch stands.
  fake_.site()->graphql_errors = {{.root = "flows",
                                   .lineage = true,
                                   .page = 1,
                                   .messages = {"Node limit \"20000\" exceeded", "second\nline"}}};
  forget_said();
  log_ = test::captured_log([&] { coordinator.update(); });
  EXPECT_EQ(tableau_events<events::LineageUpdateFailed>(said_),
            (std::vector<events::LineageUpdateFailed>{
                {.error = "Metadata API query flows: the answer holds errors: \"Node limit "
                          "\\\"20000\\\" exceeded\"; \"second\\nline\""}}));
  EXPECT_EQ(coordinator.environment().workbooks.at("w5").sources.size(), 1u);
  EXPECT_TRUE(coordinator.environment().flows.at("f1").derived_from.empty());
}

// A table whose name or database is null is skipped, all of them counted in one event; the
// other tables' lineage stays.
TEST_F(RealSite, LineageTablesWithoutNameOrDatabaseAreSkippedAndCounted) {
  add_snowflake_database();
  {
    auto site = fake_.site();
    auto& graphql = site->graphql;
    graphql["databaseTables"] = json::array({
        {{"fullName", "[S].[T]"}, {"id", "t1"}, {"database", {{"id", "db1"}}}},
        {{"fullName", nullptr}, {"name", nullptr}, {"id", "t2"}, {"database", {{"id", "db1"}}}},
        {{"fullName", "[S].[U]"}, {"id", "t3"}, {"database", nullptr}},
    });
    graphql["publishedDatasources"] = json::array(
        {{{"name", "x"}, {"luid", "d1"}, {"upstreamTables", {{{"id", "t1"}}, {{"id", "t2"}}}}}});
  }
  const model::Environment env = update();
  EXPECT_EQ(env.datasources.at("d1").sources.size(), 1u) << log_;
  EXPECT_EQ(tableau_events<events::UnnamedTablesSkipped>(said_),
            (std::vector<events::UnnamedTablesSkipped>{{.count = 2, .example = "t2"}}));
  EXPECT_TRUE(tableau_events<events::LineageUpdateFailed>(said_).empty());
}

// Guest and SupportUser are site roles of the REST schema: their users are read with them, not
// skipped as users of a role this code does not know.
TEST_F(RealSite, UsersOfCurrentSiteRolesAreRead) {
  fake_.site()->users = {test::tableau_user_item("u1", "alice", "Viewer"),
                         test::tableau_user_item("u2", "guest", "Guest"),
                         test::tableau_user_item("u3", "support", "SupportUser")};
  const model::Environment env = update();
  EXPECT_TRUE(tableau_events<events::UserSkipped>(said_).empty()) << log_;
  ASSERT_EQ(env.users.size(), 3u);
  EXPECT_EQ(env.users.at("u2").site_role, model::SiteRole::Guest);
  EXPECT_EQ(env.users.at("u3").site_role, model::SiteRole::SupportUser);
}

// The Metadata API's schema allows null for a server's host name and connection type and for an
// asset's name and table lists, and gives it for content the signed-in user may not see: each
// such item's lineage is left out, one warning per list with the count and the first one; the
// other items are read.
TEST_F(RealSite, LineageItemsWithNullsAreLeftOutOneWarningPerList) {
  {
    auto site = fake_.site();
    auto& graphql = site->graphql;
    graphql["databases"] =
        json::array({{{"id", "db1"}, {"name", "ANALYTICS"}}, {{"id", "db2"}, {"name", "HIDDEN"}}});
    graphql["databaseServers"] = json::array(
        {{{"connectionType", "snowflake"},
          {"hostName", "xy1.snowflakecomputing.com"},
          {"id", "db1"}},
         {{"connectionType", "snowflake"}, {"hostName", nullptr}, {"id", "db2"}},
         {{"connectionType", nullptr}, {"hostName", "xy1.snowflakecomputing.com"}, {"id", "db3"}}});
    graphql["databaseTables"] = json::array({
        {{"fullName", "[S].[T]"}, {"id", "t1"}, {"database", {{"id", "db1"}}}},
        {{"fullName", "[S].[H]"}, {"id", "t2"}, {"database", {{"id", "db2"}}}},
    });
    graphql["publishedDatasources"] = json::array(
        {{{"name", "x"}, {"luid", "d1"}, {"upstreamTables", {{{"id", "t1"}}, {{"id", "t2"}}}}},
         {{"name", nullptr}, {"luid", "d2"}, {"upstreamTables", {{{"id", "t1"}}}}},
         {{"name", "z"}, {"luid", "d3"}, {"upstreamTables", nullptr}}});
  }
  const model::Environment env = update();
  EXPECT_TRUE(tableau_events<events::LineageUpdateFailed>(said_).empty()) << log_;
  // d1 keeps its readable table; the server without a host gives no table.
  ASSERT_TRUE(env.datasources.contains("d1"));
  EXPECT_EQ(env.datasources.at("d1").sources.size(), 1u) << log_;
  EXPECT_EQ(tableau_events<events::NullLineageItemsSkipped>(said_),
            (std::vector<events::NullLineageItemsSkipped>{
                {.kind = "databaseServers", .field = "hostName", .count = 2, .example = "db2"},
                {.kind = "publishedDatasources", .field = "name", .count = 2, .example = "d2"}}));
}

// An item of a lineage list that does not read (a mistyped field) is left out with its lineage,
// said once for the list; the query's other items are read and no query fails.
TEST_F(RealSite, LineageItemsThatDoNotReadAreLeftOutOneWarningPerList) {
  add_snowflake_database();
  {
    auto site = fake_.site();
    site->graphql["databaseTables"] =
        json::array({{{"fullName", "[S].[T]"}, {"id", "t1"}, {"database", {{"id", "db1"}}}},
                     {{"fullName", "[S].[U]"}, {"id", 7}, {"database", {{"id", "db1"}}}}});
    site->datasources.push_back(test::tableau_content_item("d2", "Second", "p1"));
    site->graphql["publishedDatasources"] =
        json::array({{{"name", "x"}, {"luid", "d1"}, {"upstreamTables", {{{"id", 5}}}}},
                     {{"name", "y"}, {"luid", "d2"}, {"upstreamTables", {{{"id", "t1"}}}}}});
  }
  const model::Environment env = update();
  EXPECT_TRUE(tableau_events<events::LineageUpdateFailed>(said_).empty()) << log_;
  EXPECT_TRUE(env.datasources.at("d1").sources.empty());
  EXPECT_EQ(env.datasources.at("d2").sources.size(), 1u);
  const auto said = tableau_events<events::UnreadItemsSkipped>(said_);
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].list, "databaseTables");
  EXPECT_EQ(said[0].example, "item 2");
  EXPECT_EQ(said[1].list, "publishedDatasources");
  EXPECT_EQ(said[1].count, 1u);
  EXPECT_EQ(said[1].example, "d1");
}

// One item of a list that does not read (a null, a missing field, a value of the wrong type) is
// left out of its list, said once for the list with the count, the first one's id (its place
// when it has none) and why; the list's other items and every other list are read.
TEST_F(RealSite, AnItemThatDoesNotReadIsLeftOutOfItsListWithOneWarning) {
  struct OddItem {
    const char* label;
    std::function<void(test::TableauFakeSite&)> add;
    std::string list;
    std::string left_out;  // the id that is no longer in the environment
    events::UnreadItemsSkipped said;
  };
  const std::vector<OddItem> cases = {
      {"a user without a name",
       [](test::TableauFakeSite& site) {
         json user = test::tableau_user_item("u2", "bob", "Viewer");
         user.erase("name");
         site.users.push_back(user);
       },
       "users",
       "u2",
       {.list = "users",
        .count = 1,
        .example = "u2",
        .error = "parsing user information: missing field `name`"}},
      {"a group whose name is a number",
       [](test::TableauFakeSite& site) {
         json group = test::tableau_group_item("g2", "x");
         group["name"] = 7;
         site.groups.push_back(group);
       },
       "groups",
       "g2",
       {.list = "groups",
        .count = 1,
        .example = "g2",
        .error = "parsing group information: invalid type: integer `7`, expected a string"}},
      {"a project whose name is null",
       [](test::TableauFakeSite& site) {
         json project = test::tableau_project_item("p2", "x", "p1");
         project["name"] = nullptr;
         site.projects.push_back(project);
       },
       "projects",
       "p2",
       {.list = "projects",
        .count = 1,
        .example = "p2",
        .error = "parsing asset information: invalid type: null, expected a string"}},
      {"two data sources without an id, named by their place",
       [](test::TableauFakeSite& site) {
         json nameless = test::tableau_content_item("d2", "x", "p1");
         nameless.erase("id");
         site.datasources.push_back(nameless);
         site.datasources.push_back(nameless);
       },
       "datasources",
       "d2",
       {.list = "datasources",
        .count = 2,
        .example = "item 2",
        .error = "parsing datasource information: missing field `id`"}},
      {"a flow whose updatedAt is a number",
       [](test::TableauFakeSite& site) {
         json flow = test::tableau_content_item("f2", "x", "p1");
         flow["updatedAt"] = 5;
         site.flows.insert(site.flows.begin(), flow);
       },
       "flows",
       "f2",
       {.list = "flows",
        .count = 1,
        .example = "f2",
        .error = "parsing flow information: invalid type: integer `5`, expected a string"}},
      {"a metric whose suspended is text",
       [](test::TableauFakeSite& site) {
         json metric = test::tableau_metric_item("m2", "x", "p1", "v1");
         metric["suspended"] = "true";
         site.metrics.push_back(metric);
       },
       "metrics",
       "m2",
       {.list = "metrics",
        .count = 1,
        .example = "m2",
        .error = "parsing metric information: invalid type: string \"true\", expected a boolean"}},
      {"a view whose workbook is null",
       [](test::TableauFakeSite& site) {
         json view = test::tableau_view_item("v2", "x", "p1", "w1");
         view["workbook"] = nullptr;
         site.views.push_back(view);
       },
       "views",
       "v2",
       {.list = "views",
        .count = 1,
        .example = "v2",
        .error = "parsing view information: invalid type: null, expected struct IdField"}},
      {"a lens without its data source",
       [](test::TableauFakeSite& site) {
         json lens = test::tableau_lens_item("l2", "x", "p1", "d1");
         lens.erase("datasource_id");
         site.lenses.push_back(lens);
       },
       "lenses",
       "l2",
       {.list = "lenses",
        .count = 1,
        .example = "l2",
        .error = "parsing lens information: missing field `datasource_id`"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    SetUp();
    c.add(*fake_.site());
    const model::Environment env = update();
    EXPECT_EQ(tableau_events<events::UnreadItemsSkipped>(said_),
              std::vector<events::UnreadItemsSkipped>{c.said});
    EXPECT_TRUE(tableau_events<events::ListFetchFailed>(said_).empty());
    // The odd item is left out; the list's first item and the other lists are read.
    EXPECT_FALSE(env.users.contains(c.left_out) || env.groups.contains(c.left_out) ||
                 env.projects.contains(c.left_out) || env.datasources.contains(c.left_out) ||
                 env.flows.contains(c.left_out) || env.metrics.contains(c.left_out) ||
                 env.views.contains(c.left_out) || env.lenses.contains(c.left_out));
    EXPECT_EQ(env.users.size() + env.groups.size() + env.projects.size() + env.datasources.size() +
                  env.flows.size() + env.metrics.size() + env.views.size() + env.lenses.size() +
                  env.workbooks.size(),
              9u);
  }
}

// The Metadata API gives null for the name of a workbook the signed-in user may not see, in the
// workbooks list and in their lineage. The workbook is taken from the REST list, which names it,
// with its permissions; its lineage is left out, said once for each of the two lists. A workbook
// whose Metadata item does not read for another reason is taken from the REST list too. Without
// such a workbook the REST list is not asked for.
TEST_F(RealSite, AWorkbookTheMetadataApiDoesNotNameIsTakenFromTheRestListWithoutLineage) {
  add_snowflake_database();
  {
    auto site = fake_.site();
    site->graphql["databaseTables"] =
        json::array({{{"fullName", "[S].[T]"}, {"id", "t1"}, {"database", {{"id", "db1"}}}}});
    site->graphql["workbooks"] =
        json::array({{{"name", "Rev"}, {"luid", "w1"}, {"upstreamTables", {{{"id", "t1"}}}}},
                     {{"name", "Hidden"}, {"luid", "w2"}, {"upstreamTables", {{{"id", "t1"}}}}}});
  }
  EXPECT_EQ(update().workbooks.size(), 1u);
  EXPECT_TRUE(fake_.requests_to("workbooks").empty());

  {
    auto site = fake_.site();
    json hidden = test::tableau_workbook_item("w2", "Hidden", "p1");
    hidden["embeddedDatasources"] = json::array({{{"id", "e1"}, {"name", "Extract"}}});
    site->workbooks.push_back(hidden);
    site->metadata_unnamed_workbooks = {"w2"};
    site->permissions["workbooks/w2"] =
        json::array({tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})});
  }
  fake_.reset_records();
  const model::Environment env = update();
  EXPECT_TRUE(tableau_events<events::ListFetchFailed>(said_).empty()) << log_;
  ASSERT_TRUE(env.workbooks.contains("w2"));
  const model::Workbook& hidden = env.workbooks.at("w2");
  EXPECT_EQ(hidden.name, "Hidden");
  EXPECT_EQ(hidden.project_id, "p1");
  EXPECT_EQ(hidden.owner_id, "owner-1");
  EXPECT_FALSE(hidden.has_embedded_sources);
  EXPECT_TRUE(hidden.sources.empty());
  EXPECT_EQ(hidden.permissions.size(), 1u);
  EXPECT_EQ(env.workbooks.at("w1").sources.size(), 1u);
  EXPECT_EQ(fake_.requests_to("workbooks").size(), 1u);
  EXPECT_EQ(tableau_events<events::NullLineageItemsSkipped>(said_),
            (std::vector<events::NullLineageItemsSkipped>{
                {.kind = "the workbooks list", .field = "name", .count = 1, .example = "w2"},
                {.kind = "workbooks", .field = "name", .count = 1, .example = "w2"}}));
  EXPECT_TRUE(tableau_events<events::UnreadItemsSkipped>(said_).empty());

  // An item that does not read is said as such, and taken from the REST list all the same.
  {
    auto site = fake_.site();
    site->metadata_unnamed_workbooks.clear();
    site->workbooks.back()["embeddedDatasources"] = nullptr;
  }
  const model::Environment unread = update();
  ASSERT_TRUE(unread.workbooks.contains("w2"));
  EXPECT_EQ(unread.workbooks.at("w2").name, "Hidden");
  const auto said = tableau_events<events::UnreadItemsSkipped>(said_);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].list, "workbooks");
  EXPECT_EQ(said[0].count, 1u);
  EXPECT_EQ(said[0].example, "w2");
  EXPECT_TRUE(said[0].error.starts_with("parsing workbook information: ")) << said[0].error;
}

// A permission answer may name one grantee twice: its entries are merged into one permission
// (a capability given both modes is Deny, as Tableau's Deny wins), said once per kind with the
// count and the smallest grantee. An entry that does not read is left out, said once per kind
// with the count and the smallest asset; the asset's other entries stay.
TEST_F(RealSite, PermissionEntriesNamingAGranteeTwiceAreMergedAndUnreadOnesLeftOut) {
  {
    auto site = fake_.site();
    site->permissions["workbooks/w1"] = json::array(
        {tableau_grantee_entry("group", "g1", {{"Read", "Allow"}, {"ExportImage", "Allow"}})});
    site->grantees_named_twice = {"workbooks/w1", "p1/workbooks"};
    site->permissions["datasources/d1"] =
        json::array({tableau_grantee_entry("user", "u1", {{"Read", "Allow"}, {"Write", "Deny"}}),
                     tableau_grantee_entry("user", "u1", {{"Read", "Deny"}, {"Write", "Deny"}})});
    site->default_permissions["p1/workbooks"] = json::array(
        {tableau_grantee_entry("group", "g1", {{"Read", "Allow"}, {"ExportImage", "Deny"}})});
    json odd = tableau_grantee_entry("user", "u1", {{"Read", "Allow"}});
    odd["user"]["id"] = 5;
    site->permissions["flows/f1"] =
        json::array({odd, tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})});
  }
  const model::Environment env = update();
  EXPECT_TRUE(tableau_events<events::ListFetchFailed>(said_).empty()) << log_;
  EXPECT_TRUE(tableau_events<events::StageRequestFailed>(said_).empty()) << log_;
  ASSERT_EQ(env.workbooks.at("w1").permissions.size(), 1u);
  EXPECT_EQ(env.workbooks.at("w1").permissions[0].capabilities,
            (model::Capabilities{{"ExportImage", "Allow"}, {"Read", "Allow"}}));
  ASSERT_EQ(env.datasources.at("d1").permissions.size(), 1u);
  EXPECT_EQ(env.datasources.at("d1").permissions[0].capabilities,
            (model::Capabilities{{"Read", "Deny"}, {"Write", "Deny"}}));
  const auto& defaults = env.projects.at("p1").default_permissions;
  ASSERT_EQ(defaults.at("workbook").size(), 1u);
  EXPECT_EQ(defaults.at("workbook")[0].capabilities,
            (model::Capabilities{{"ExportImage", "Deny"}, {"Read", "Allow"}}));
  ASSERT_EQ(env.flows.at("f1").permissions.size(), 1u);
  EXPECT_EQ(std::get<model::Group>(env.flows.at("f1").permissions[0].grantee).id, "g1");
  EXPECT_EQ(tableau_events<events::RepeatedGranteeEntriesMerged>(said_),
            (std::vector<events::RepeatedGranteeEntriesMerged>{
                {.kind = "datasources", .count = 1, .example = "user u1"},
                {.kind = "default permissions", .count = 1, .example = "group g1"},
                {.kind = "workbooks", .count = 1, .example = "group g1"}}));
  const auto unread = tableau_events<events::UnreadItemsSkipped>(said_);
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_EQ(unread[0].list, "permissions of flows");
  EXPECT_EQ(unread[0].count, 1u);
  EXPECT_EQ(unread[0].example, "f1");
  EXPECT_NE(unread[0].error.find("expected a string"), std::string::npos) << unread[0].error;
}

// A member of a group's answer that does not read is left out of the group, said once for it.
TEST_F(RealSite, AGroupMemberThatDoesNotReadIsLeftOutOfTheGroup) {
  {
    auto site = fake_.site();
    site->users.push_back(test::tableau_user_item("u2", "bob", "Viewer"));
    site->group_members["g1"] = {"u1", "u2"};
  }
  fake_.control({.route = "groups/g1/users",
                 .status = 200,
                 .body =
                     R"({"pagination":{"pageNumber":"1","pageSize":"100","totalAvailable":"2"},)"
                     R"("users":{"user":[{"id":"u1"},{"id":null}]}})"});
  const model::Environment env = update();
  ASSERT_EQ(env.groups.at("g1").includes.size(), 1u);
  EXPECT_EQ(env.groups.at("g1").includes[0].id, "u1");
  const auto unread = tableau_events<events::UnreadItemsSkipped>(said_);
  ASSERT_EQ(unread.size(), 1u);
  EXPECT_EQ(unread[0].list, "members of group g1");
  EXPECT_EQ(unread[0].example, "item 2");
}

// A transient 503 or 429 is retried after the wait its Retry-After asks, each retry said to the
// connector's sink with the cause and the wait; the fetch then goes on as if nothing happened.
TEST_F(RealSite, TransientAnswersAreRetriedAfterTheirRetryAfter) {
  fake_.control(test::tableau_transient("users", 503, 3, 1));
  fake_.control(test::tableau_transient("datasources/d1/permissions", 429, 1, 2));
  fake_.control(test::tableau_transient("graphql:workbooksConnection", 503, 2, 1));
  const model::Environment env = update();
  EXPECT_EQ(env.users.size(), 1u);
  std::vector<std::chrono::milliseconds> waits;
  {
    std::lock_guard lock(retry_waits_->mutex);
    waits = retry_waits_->waits;
  }
  std::sort(waits.begin(), waits.end());
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{
                       std::chrono::seconds(1), std::chrono::seconds(1), std::chrono::seconds(2),
                       std::chrono::seconds(3)}));
  const auto retries = said_.layer_events_of<http::events::RetryScheduled, http::events::Event>();
  ASSERT_EQ(retries.size(), 4u);
  const std::string users_503 =
      "HTTP status server error (503 Service Unavailable) for url (https://" + fake_.server_name() +
      "/api/3.16/sites/site-1/users";
  EXPECT_EQ(std::count_if(retries.begin(), retries.end(),
                          [&](const auto& retry) {
                            return retry.wait == std::chrono::seconds(3) &&
                                   retry.cause.starts_with(users_503);
                          }),
            1);
  EXPECT_EQ(std::count_if(retries.begin(), retries.end(),
                          [](const auto& retry) {
                            return retry.cause.find("(429 Too Many Requests)") != std::string::npos;
                          }),
            2);
}

}  // namespace
}  // namespace corbel::tableau::read
