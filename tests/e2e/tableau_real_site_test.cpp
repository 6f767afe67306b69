// `corbel fetch`, `bootstrap`, `diff`, `plan` and `apply` through the built binary against the
// loopback fake switched to answer like real sites: a current Tableau Cloud site and a Tableau
// Server site, each sending the ordinary answers that our own fake never did (attributes left out,
// content without owner or project, group-set grantees, retired lists, an overstated total,
// Metadata API errors beside data, tables without names, transient answers with Retry-After).
// Each fetch succeeds with the graph it should hold and the warnings that say what was left out,
// and the road goes on to no drift; an error beside the data of the workbooks list fails the
// fetch and keeps the last graph and every file. A site with a workbook the Metadata API does not
// name and permission answers that name a grantee twice fetches the same way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "e2e/report_texts.hpp"
#include "e2e/tableau_project.hpp"
#include "fakes/tableau_fake.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;
using test::tableau_grantee_entry;

constexpr const char* kRealSiteSecret = "pat-secret-e2e-real-33";

// What one site is and what its fetch must give.
struct RealSiteCase {
  const char* label;
  std::function<void(test::TableauFake&)> arrange;
  // Ids of the saved environment, by list name ("users", "datasources", ...).
  std::map<std::string, std::set<std::string>> saved_ids;
  // Names of the graph's user nodes.
  std::set<std::string> user_nodes;
  // Lines the fetch must print once each.
  std::vector<std::string> warnings;
  // (asset id, list name) -> grantee ids of its permissions, in order.
  std::map<std::pair<std::string, std::string>, std::vector<std::string>> grantees;
  // (list name, asset id) -> number of lineage sources.
  std::map<std::pair<std::string, std::string>, std::size_t> sources;
};

void PrintTo(const RealSiteCase& c, std::ostream* out) { *out << c.label; }

json user_without(const std::string& id, const std::string& name, const std::string& role,
                  const std::vector<std::string>& left_out) {
  json user = test::tableau_user_item(id, name, role);
  for (const auto& key : left_out) user.erase(key);
  return user;
}

// The parts both sites share: a project Finance with a child, a group Finance, a workbook Rev and
// its view, a published data source, and one Snowflake table that the data source reads.
void common_site(test::TableauFake& fake) {
  fake.accept_token("ci", kRealSiteSecret);
  auto site = fake.site();
  site->groups = {test::tableau_group_item("g1", "Finance")};
  site->projects = {test::tableau_project_item("p1", "Finance")};
  auto workbook = test::tableau_workbook_item("w1", "Rev", "p1");
  workbook["owner"]["luid"] = "u1";
  site->workbooks = {workbook};
  site->views = {test::tableau_view_item("v1", "Summary", "p1", "w1")};
  site->datasources = {test::tableau_content_item("d1", "Orders", "p1")};
  site->graphql["databases"] = json::array({{{"id", "db1"}, {"name", "ANALYTICS"}}});
  site->graphql["databaseServers"] = json::array({{{"connectionType", "snowflake"},
                                                   {"hostName", "xy1.snowflakecomputing.com"},
                                                   {"id", "db1"}}});
  site->graphql["databaseTables"] = json::array(
      {{{"fullName", "[SALES].[ORDERS]"}, {"id", "t1"}, {"database", {{"id", "db1"}}}},
       {{"fullName", nullptr}, {"name", nullptr}, {"id", "t2"}, {"database", nullptr}}});
  site->graphql["publishedDatasources"] =
      json::array({{{"name", "Orders"},
                    {"luid", "d1"},
                    {"upstreamTables", {{{"id", "t1"}}, {{"id", "t2"}}}},
                    {"downstreamTables", json::array()}}});
}

// A current Tableau Cloud site: sign-in names are email addresses and most users have no email
// attribute; user visibility is limited, so some content comes without an owner; metrics and
// lenses are retired (REST and Metadata API); the groups list states a total it does not deliver;
// a flow's permissions name a group set; the flows' lineage query reaches its time limit; the
// first users request and one permission request are throttled.
void cloud_site(test::TableauFake& fake) {
  common_site(fake);
  {
    auto site = fake.site();
    site->users = {
        user_without("u1", "alice", "Creator", {}),
        user_without("u2", "ann@corp.test", "Viewer", {"email", "fullName", "externalAuthUserId"}),
        user_without("u3", "ben@corp.test", "Explorer", {"email", "fullName"}),
    };
    site->group_members = {{"g1", {"u2", "u3"}}};
    json bare_project = {{"id", "p2"}, {"name", "Drafts"}, {"parentProjectId", "p1"}};
    site->projects.push_back(bare_project);
    json unowned = test::tableau_content_item("d2", "Hidden owner", "p1");
    unowned.erase("owner");
    json unplaced = {{"id", "d3"}, {"name", "SampleDS"}, {"updatedAt", "2016-08-11T21:34:17Z"}};
    site->datasources.push_back(unowned);
    site->datasources.push_back(unplaced);
    site->flows = {test::tableau_content_item("f1", "Clean", "p1")};
    site->permissions = {
        {"datasources/d1", json::array({tableau_grantee_entry("user", "u2", {{"Read", "Allow"}}),
                                        tableau_grantee_entry("user", "u3", {{"Read", "Deny"}})})},
        {"flows/f1", json::array({tableau_grantee_entry("group", "g1", {{"Write", "Allow"}}),
                                  tableau_grantee_entry("groupSet", "gs1", {{"Read", "Allow"}})})},
    };
    site->graphql["flows"] = json::array({{{"name", "Clean"},
                                           {"luid", "f1"},
                                           {"upstreamTables", json::array()},
                                           {"downstreamTables", json::array()}}});
    site->graphql_errors = {{.root = "flows",
                             .lineage = true,
                             .page = 1,
                             .messages = {"Reached time limit of PT5S for query execution."}}};
    fake.control(test::tableau_retired_list("metrics"));
    fake.control(test::tableau_retired_list("-/askdata/lenses"));
    for (const std::string project : {"p1", "p2"}) {
      fake.control(
          test::tableau_retired_list("projects/" + project + "/default-permissions/metrics"));
      fake.control(
          test::tableau_retired_list("projects/" + project + "/default-permissions/lenses"));
    }
    fake.control(test::tableau_undefined_root_field("metricsConnection"));
    fake.control(test::tableau_undefined_root_field("lensesConnection"));
    fake.control(
        {.route = "groups",
         .page = 1,
         .status = 200,
         .body = json{{"pagination",
                       {{"pageNumber", "1"}, {"pageSize", "1000"}, {"totalAvailable", "7"}}},
                      {"groups", {{"group", site->groups}}}}
                     .dump(),
         .times = 1});
  }
  fake.control(test::tableau_transient("users", 503, 1, 1));
  fake.control(test::tableau_transient("datasources/d1/permissions", 429, 1, 1));
}

// A Tableau Server site: no lenses (404) and metrics retired (404 there too, and undefined in the
// Metadata API); users have emails but a service account has none; a project's default
// permissions name a group set; one Metadata API request is throttled.
void server_site(test::TableauFake& fake) {
  common_site(fake);
  {
    auto site = fake.site();
    site->users = {test::tableau_user_item("u1", "alice", "Creator"),
                   user_without("u2", "svc_reports", "Viewer", {"email", "externalAuthUserId"})};
    site->users[1]["fullName"] = nullptr;
    site->group_members = {{"g1", {"u1", "u2"}}};
    site->permissions = {
        {"workbooks/w1", json::array({tableau_grantee_entry("group", "g1", {{"Read", "Allow"}}),
                                      tableau_grantee_entry("user", "u2", {{"Write", "Allow"}})})}};
    site->default_permissions = {
        {"p1/workbooks", json::array({tableau_grantee_entry("groupSet", "gs9", {{"Read", "Allow"}}),
                                      tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})})}};
    site->graphql["workbooks"] =
        json::array({{{"name", "Rev"}, {"luid", "w1"}, {"upstreamTables", {{{"id", "t1"}}}}}});
  }
  fake.control(test::tableau_absent_list("metrics"));
  fake.control(test::tableau_absent_list("-/askdata/lenses"));
  fake.control(test::tableau_absent_list("projects/p1/default-permissions/metrics"));
  fake.control(test::tableau_absent_list("projects/p1/default-permissions/lenses"));
  fake.control(test::tableau_undefined_root_field("metricsConnection"));
  fake.control(test::tableau_undefined_root_field("lensesConnection"));
  fake.control(test::tableau_transient("graphql:databaseTablesConnection", 503, 1, 1));
}

// A Tableau Server site whose Metadata API gives a null name for a workbook the signed-in user
// may not see (the REST list names it), and whose permission answers name one grantee twice: a
// workbook's, and a project's default permissions for workbooks.
void hidden_content_site(test::TableauFake& fake) {
  server_site(fake);
  auto site = fake.site();
  auto budget = test::tableau_workbook_item("w2", "Budget", "p1");
  budget["owner"]["luid"] = "u1";
  site->workbooks.push_back(budget);
  site->metadata_unnamed_workbooks = {"w2"};
  site->graphql["workbooks"].push_back(
      {{"name", "Budget"}, {"luid", "w2"}, {"upstreamTables", {{{"id", "t1"}}}}});
  site->permissions["workbooks/w2"] = json::array(
      {tableau_grantee_entry("group", "g1", {{"Read", "Allow"}, {"ExportImage", "Allow"}})});
  site->grantees_named_twice = {"workbooks/w2", "p1/workbooks"};
}

std::string retry_line(int status, const std::string& phrase) {
  return "Sleeping 1.000s before the next attempt -- cause: HTTP status " +
         std::string(status >= 500 ? "server" : "client") + " error (" + std::to_string(status) +
         " " + phrase + ")";
}

const std::vector<RealSiteCase>& real_site_cases() {
  static const std::vector<RealSiteCase> cases = {
      {"current Tableau Cloud",
       cloud_site,
       {{"users", {"u1", "u2", "u3"}},
        {"groups", {"g1"}},
        {"projects", {"p1", "p2"}},
        {"datasources", {"d1", "d2"}},
        {"flows", {"f1"}},
        {"workbooks", {"w1"}},
        {"views", {"v1"}},
        {"metrics", {}},
        {"lenses", {}}},
       {"alice@example.com", "ann@corp.test", "ben@corp.test"},
       {
           "The metrics list is not available on this site (status 400); it is read as empty",
           "The lenses list is not available on this site (status 400); it is read as empty",
           "The default permissions of metrics are not available on this site (status 400); they "
           "are read as none",
           "The default permissions of lenses are not available on this site (status 400); they "
           "are read as none",
           "The Metadata API of this site has no metricsConnection (metrics are retired there); "
           "their lineage is skipped",
           "The Metadata API of this site has no lensesConnection (lenses are retired there); "
           "their lineage is skipped",
           "1 of the projects came without an owner (for example p2); kept without ownership",
           "1 of the datasources came without an owner (for example d2); kept without ownership",
           "Skipping 1 of the datasources, which came without a project (for example d3): content "
           "without a project cannot be placed in the project tree",
           "Skipping 1 permission entry of flows whose grantee is a group set: the graph holds "
           "users and groups only",
           "having 1 of the 7 items the server stated; the list ends there",
           "Skipping 1 lineage table without a name or a database (for example \"t2\"); the "
           "lineage through it is left out",
           "problem updating Tableau lineage: Metadata API query flows: the answer holds errors: "
           "\"Reached time limit of PT5S for query execution.\"",
           retry_line(503, "Service Unavailable"),
           retry_line(429, "Too Many Requests"),
       },
       {{{"d1", "datasources"}, {"u2", "u3"}}, {{"f1", "flows"}, {"g1"}}},
       {{{"datasources", "d1"}, 1u}}},
      {"Tableau Server",
       server_site,
       {{"users", {"u1", "u2"}},
        {"groups", {"g1"}},
        {"projects", {"p1"}},
        {"datasources", {"d1"}},
        {"flows", {}},
        {"workbooks", {"w1"}},
        {"views", {"v1"}},
        {"metrics", {}},
        {"lenses", {}}},
       {"alice@example.com", "svc_reports"},
       {
           "The metrics list is not available on this site (status 404); it is read as empty",
           "The lenses list is not available on this site (status 404); it is read as empty",
           "The default permissions of lenses are not available on this site (status 404); they "
           "are read as none",
           "The Metadata API of this site has no metricsConnection (metrics are retired there); "
           "their lineage is skipped",
           "The Metadata API of this site has no lensesConnection (lenses are retired there); "
           "their lineage is skipped",
           "Skipping 1 permission entry of default permissions whose grantee is a group set",
           "Skipping 1 lineage table without a name or a database (for example \"t2\")",
           retry_line(503, "Service Unavailable"),
       },
       {{{"w1", "workbooks"}, {"g1", "u2"}}},
       {{{"datasources", "d1"}, 1u}, {{"workbooks", "w1"}, 1u}}},
      {"workbook hidden from the Metadata API and grantees named twice",
       hidden_content_site,
       {{"users", {"u1", "u2"}},
        {"groups", {"g1"}},
        {"projects", {"p1"}},
        {"datasources", {"d1"}},
        {"flows", {}},
        {"workbooks", {"w1", "w2"}},
        {"views", {"v1"}},
        {"metrics", {}},
        {"lenses", {}}},
       {"alice@example.com", "svc_reports"},
       {
           "Skipping the lineage of 1 item of the workbooks list that came with a null `name` "
           "(for example \"w2\"): the signed-in user may not see it",
           "Skipping the lineage of 1 item of workbooks that came with a null `name` (for "
           "example \"w2\"): the signed-in user may not see it",
           "Merging 1 permission entry of workbooks that named a grantee the answer had already "
           "named (for example group g1)",
           "Merging 1 permission entry of default permissions that named a grantee the answer "
           "had already named (for example group g1)",
           "Skipping 2 permission entries of default permissions whose grantee is a group set",
           "Skipping 1 lineage table without a name or a database (for example \"t2\")",
       },
       {{{"w1", "workbooks"}, {"g1", "u2"}}, {{"w2", "workbooks"}, {"g1"}}},
       {{{"datasources", "d1"}, 1u}, {{"workbooks", "w1"}, 1u}, {{"workbooks", "w2"}, 0u}}},
  };
  return cases;
}

class TableauRealSite : public test::ProjectWithHome,
                        public ::testing::WithParamInterface<RealSiteCase> {
 protected:
  void SetUp() override {
    GetParam().arrange(fake_);
    write_config("\n  tab:\n    type: tableau\n");
    write_credentials(test::tableau_token_credentials(fake_, kRealSiteSecret));
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", fake_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }
  std::filesystem::path env_file() const { return project_ / ".data/tab/tableau_env.json"; }
  std::vector<std::string> writes() const { return test::tableau_writes(fake_); }
  std::set<std::string> user_nodes() const {
    const auto graph = core::graph::file::read_graph_file(project_ / ".data/corbel_graph");
    std::set<std::string> names;
    for (const auto& [index, node] : graph.iter_nodes()) {
      if (node.get().get_if<core::model::UserAttributes>()) {
        names.insert(node.get().name().display());
      }
    }
    return names;
  }

  // Every file of the project with its text.
  std::map<std::filesystem::path, std::string> project_files() const {
    std::map<std::filesystem::path, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project_.path())) {
      if (entry.is_regular_file()) files[entry.path()] = test::read_text(entry.path());
    }
    return files;
  }

  test::TableauFake fake_;
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST_P(TableauRealSite, FetchesWhatTheSiteHoldsWarnsAndGoesOnToNoDrift) {
  const RealSiteCase& c = GetParam();
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string said = r.out + r.err;
  for (const auto& warning : c.warnings) {
    EXPECT_EQ(count_of(said, warning), 1u) << warning << "\n" << said;
  }
  // Nothing is logged at error level: every one of these answers is ordinary.
  EXPECT_EQ(said.find("Z error "), std::string::npos) << said;

  const json saved = json::parse(test::read_text(env_file()));
  for (const auto& [list, ids] : c.saved_ids) {
    std::set<std::string> found;
    for (const auto& [id, record] : saved.at(list).items()) found.insert(id);
    EXPECT_EQ(found, ids) << list;
  }
  for (const auto& [asset, expected] : c.grantees) {
    std::vector<std::string> found;
    for (const auto& permission : saved.at(asset.second).at(asset.first).at("permissions")) {
      const json& grantee = permission.at("grantee");
      found.push_back(grantee.contains("User") ? grantee["User"]["id"].get<std::string>()
                                               : grantee["Group"]["id"].get<std::string>());
    }
    EXPECT_EQ(found, expected) << asset.first;
  }
  for (const auto& [asset, count] : c.sources) {
    EXPECT_EQ(saved.at(asset.first).at(asset.second).at("sources").size(), count) << asset.second;
  }
  EXPECT_EQ(user_nodes(), c.user_nodes);

  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"diff"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
  r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  fake_.reset_records();
  r = run({"apply"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(writes(), ::testing::IsEmpty());
  r = run({"diff", "-f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
}

// Errors beside the data of the workbooks list (a partial list) fail the fetch: exit 1, and the
// last graph, the saved site and every project file stay exactly as they were.
TEST_P(TableauRealSite, AnErrorBesideTheWorkbooksDataFailsTheFetchAndKeepsEveryFile) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const auto before = project_files();
  fake_.site()->graphql_errors.push_back(
      {.root = "workbooks",
       .lineage = false,
       .page = 1,
       .messages = {"Showing partial results. The request exceeded the 20000 node limit."}});
  r = run({"fetch"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out + r.err, HasSubstr("fetching the Tableau site failed"));
  EXPECT_THAT(r.out + r.err, HasSubstr("the answer holds errors: \"Showing partial results. The "
                                       "request exceeded the 20000 node limit.\""));
  EXPECT_EQ(project_files(), before);
}

INSTANTIATE_TEST_SUITE_P(Sites, TableauRealSite, ::testing::ValuesIn(real_site_cases()),
                         [](const auto& info) {
                           std::string name = info.param.label;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace corbel
