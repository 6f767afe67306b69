// `corbel fetch` and `corbel subgraph` on a project with a Tableau connector, against the loopback
// HTTPS fake: the site is saved in the connector's data directory and its users, groups, assets
// and policies are nodes of the graph. A project with a Snowflake and a Tableau connector fetches
// both into one graph.
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "e2e/report_texts.hpp"
#include "e2e/snowflake_project.hpp"
#include "e2e/tableau_project.hpp"
#include "fakes/tableau_fake.hpp"
#include "support/captured_output.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using namespace core::model;
using namespace core::graph;
using json = nlohmann::json;

constexpr const char* kFetchSecret = "pat-secret-e2e-91";

// alice (Viewer) in the group Finance, which may read the workbook Rev of the project Finance and,
// by default, every workbook made there; bob (Creator) owns the workbook; the view Summary
// belongs to it.
void small_site(test::TableauFake& fake) {
  fake.accept_token("ci", kFetchSecret);
  test::finance_site(fake);
  auto site = fake.site();
  site->views = {test::tableau_view_item("v1", "Summary", "p1", "w1")};
  site->permissions = {{"workbooks/w1", json::array({test::tableau_grantee_entry(
                                            "group", "g1", {{"Read", "Allow"}})})}};
  site->default_permissions = {{"p1/workbooks", json::array({test::tableau_grantee_entry(
                                                    "group", "g1", {{"Read", "Allow"}})})}};
}

std::string tableau_credentials(const test::TableauFake& fake) {
  return "tab:\n  server_name: \"" + fake.server_name() +
         "\"\n  site_name: sales\n  login_method: personal_access_token\n  token_name: ci\n"
         "  secret: " +
         kFetchSecret + "\n";
}

// The id of the user node whose name is `name`.
std::string user_node_id(const std::filesystem::path& project, const NodeName& name) {
  const auto graph = file::read_graph_file(project / ".data/corbel_graph");
  for (const auto& [index, node] : graph.iter_nodes()) {
    if (const auto* user = node.get().get_if<UserAttributes>(); user && node.get().name() == name) {
      return boost::uuids::to_string(user->id);
    }
  }
  return {};
}

// The display texts of the graph's nodes of one kind.
template <class Attributes>
std::set<std::string> node_names(const std::filesystem::path& project) {
  const auto graph = file::read_graph_file(project / ".data/corbel_graph");
  std::set<std::string> names;
  for (const auto& [index, node] : graph.iter_nodes()) {
    if (node.get().template get_if<Attributes>()) names.insert(node.get().name().display());
  }
  return names;
}

class TableauFetch : public test::ProjectWithHome {
 protected:
  void SetUp() override {
    small_site(fake_);
    write_config("\n  tab:\n    type: tableau\n");
    write_credentials(tableau_credentials(fake_));
  }

  test::ProcessResult fetch() {
    return corbel({"fetch"}, {{"SSL_CERT_FILE", fake_.ca_bundle_path().string()}});
  }
  std::filesystem::path env_file() const { return project_ / ".data/tab/tableau_env.json"; }

  test::TableauFake fake_;
};

TEST_F(TableauFetch, SavesTheSiteIntoTheConnectorsDataDirectory) {
  const auto result = fetch();
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const auto saved = json::parse(test::read_text(env_file()));
  EXPECT_EQ(saved["users"]["u1"]["name"], "alice");
  EXPECT_EQ(saved["groups"]["g1"]["includes"][0]["id"], "u1");
  EXPECT_EQ(saved["workbooks"]["w1"]["name"], "Rev");
  EXPECT_EQ(saved["cual_id_map"].size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(project_ / ".data/corbel_graph"));
  for (const auto* text : {&result.out, &result.err}) {
    EXPECT_EQ(text->find(kFetchSecret), std::string::npos);
    EXPECT_EQ(text->find(fake_.token()), std::string::npos);
    EXPECT_EQ(text->find("not yet added to the access graph"), std::string::npos);
  }
}

TEST_F(TableauFetch, TheGraphHoldsTheSitesUsersGroupsAndAssets) {
  const auto result = fetch();
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_EQ(node_names<AssetAttributes>(project_.path()),
            (std::set<std::string>{"tab::Finance (project)", "tab::Finance/Rev (workbook)",
                                   "tab::Finance/Rev/Summary (view)"}));
  const auto groups = node_names<GroupAttributes>(project_.path());
  EXPECT_EQ(groups.size(), 1u) << testing::PrintToString(groups);
  EXPECT_EQ(node_names<UserAttributes>(project_.path()).size(), 2u);
  EXPECT_EQ(node_names<PolicyAttributes>(project_.path()).size(), 1u);
}

TEST_F(TableauFetch, SubgraphOfAUserShowsItsGroupsAndAssets) {
  const auto result = fetch();
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const std::string alice = user_node_id(project_.path(), NodeName::user("alice@example.com"));
  ASSERT_FALSE(alice.empty()) << testing::PrintToString(
      node_names<UserAttributes>(project_.path()));
  // Every command signs in to the site, so it needs the fake's certificate too.
  const auto sub = corbel({"subgraph", "-i", alice, "-d", "3"},
                          {{"SSL_CERT_FILE", fake_.ca_bundle_path().string()}});
  ASSERT_EQ(sub.exit_code, 0) << sub.err;
  EXPECT_EQ(sub.out.rfind("digraph", 0), 0u) << sub.out;
  EXPECT_NE(sub.out.find("Finance"), std::string::npos) << sub.out;
  EXPECT_NE(sub.out.find("MemberOf"), std::string::npos) << sub.out;
  EXPECT_NE(sub.out.find("Rev"), std::string::npos) << sub.out;
}

TEST_F(TableauFetch, AFailedListFailsTheFetchAndKeepsTheSavedSite) {
  const auto first = fetch();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string before = test::read_text(env_file());
  const std::string graph_before = test::read_text(project_ / ".data/corbel_graph");

  // A failure that no retry mends (a transient one is tried again first).
  fake_.control({.route = "projects", .status = 403, .body = "{}"});
  const auto failed = fetch();
  EXPECT_EQ(failed.exit_code, 1) << failed.out << failed.err;
  EXPECT_NE(failed.err.find("fetching the Tableau site failed"), std::string::npos) << failed.err;
  EXPECT_EQ(test::read_text(env_file()), before);
  EXPECT_EQ(test::read_text(project_ / ".data/corbel_graph"), graph_before);
}

// The site's file is written with the graph: when it cannot be written the fetch fails and the
// last graph stays as it was.
TEST_F(TableauFetch, ASiteFileThatCannotBeWrittenFailsTheFetchAndKeepsTheGraph) {
  const auto first = fetch();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string graph_before = test::read_text(project_ / ".data/corbel_graph");
  std::filesystem::remove_all(project_ / ".data/tab");
  test::write_text(project_ / ".data/tab", "a file where the connector's directory should be");

  fake_.site()->users.push_back(test::tableau_user_item("u9", "zed", "Viewer"));
  const auto failed = fetch();
  EXPECT_EQ(failed.exit_code, 1) << failed.out << failed.err;
  EXPECT_EQ(test::read_text(project_ / ".data/corbel_graph"), graph_before);
  EXPECT_EQ(test::read_text(project_ / ".data/tab"),
            "a file where the connector's directory should be");
}

// A site whose answers cannot be trusted ends the fetch by itself, exit 1, naming what failed,
// with the saved site and the graph exactly as they were.
TEST_F(TableauFetch, AnUntrustworthyAnswerFailsTheFetchAndKeepsTheSavedSite) {
  const auto first = fetch();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string before = test::read_text(env_file());
  const std::string graph_before = test::read_text(project_ / ".data/corbel_graph");
  const std::string base = "https://" + fake_.server_name() + "/api/3.16/sites/site-1/";
  const auto users_page = [](const std::string& page_size, const std::string& total,
                             const std::vector<json>& users) {
    return json{
        {"pagination", {{"pageNumber", "1"}, {"pageSize", page_size}, {"totalAvailable", total}}},
        {"users", {{"user", users}}}}
        .dump();
  };
  struct Case {
    const char* label;
    std::function<void(test::TableauFake&)> arrange;
    std::string reported;  // a part of what the run writes
  };
  const std::vector<Case> cases = {
      {"understated total",
       [&](test::TableauFake& fake) {
         fake.control({.route = "users",
                       .page = 1,
                       .status = 200,
                       .body = users_page("1000", "1", fake.site()->users)});
       },
       "the list users.user of GET " + base +
           "users?pageSize=1000 holds more items than the 1 the server stated: 2 read by page 1"},
      {"redirect",
       [](test::TableauFake& fake) {
         fake.control({.route = "projects",
                       .status = 302,
                       .headers = {{"Location", "https://sso.elsewhere.test/login"}}});
       },
       "the server answered 302 Found with a redirect to another host (sso.elsewhere.test), "
       "which was not followed (url: " +
           base + "projects?pageSize=1000)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_.clear_controls();
    c.arrange(fake_);
    const auto failed = fetch();
    EXPECT_EQ(failed.exit_code, 1) << failed.out << failed.err;
    EXPECT_NE(failed.err.find("fetching the Tableau site failed"), std::string::npos) << failed.err;
    EXPECT_NE((failed.out + failed.err).find(c.reported), std::string::npos)
        << failed.out << failed.err;
    EXPECT_EQ(test::read_text(env_file()), before);
    EXPECT_EQ(test::read_text(project_ / ".data/corbel_graph"), graph_before);
  }
}

// carol's site role "Interactor" is none of the known names: she is skipped with one warning
// naming her and the role, and so are the permission, the ownership and the group membership
// that name her; the fetch goes on and saves the rest of the site.
TEST_F(TableauFetch, AUserWithAnUnknownSiteRoleIsSkippedWithWhatNamesHer) {
  {
    {
      // The site stays locked while the handle lives, so it goes before the fetch reads it.
      auto site = fake_.site();
      site->users.push_back(test::tableau_user_item("u3", "carol", "Interactor"));
      site->group_members = {{"g1", {"u1", "u3"}}};
      site->workbooks[0]["owner"]["luid"] = "u3";
      site->permissions["workbooks/w1"].push_back(
          test::tableau_grantee_entry("user", "u3", {{"Write", "Allow"}}));
    }
    const auto result = fetch();
    ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
    std::vector<std::string> about_carol;
    for (const auto& line : test::lines_of(result.out + result.err)) {
      if (line.find("carol") != std::string::npos || line.find("u3") != std::string::npos) {
        about_carol.push_back(line);
      }
    }
    ASSERT_EQ(about_carol.size(), 1u) << result.out << result.err;
    EXPECT_NE(about_carol[0].find("warning"), std::string::npos) << about_carol[0];
    EXPECT_NE(about_carol[0].find("Skipping user carol (id u3): unknown site role \"Interactor\""),
              std::string::npos)
        << about_carol[0];
  }
  const auto saved = json::parse(test::read_text(env_file()));
  EXPECT_FALSE(saved["users"].contains("u3"));
  EXPECT_EQ(saved["groups"]["g1"]["includes"].size(), 1u);
  EXPECT_EQ(saved["workbooks"]["w1"]["permissions"].size(), 1u);
  EXPECT_EQ(node_names<UserAttributes>(project_.path()).size(), 2u);
}

TEST_F(TableauFetch, AnInvalidTokenIsReportedWithItsMessage) {
  write_credentials("tab:\n  server_name: \"" + fake_.server_name() +
                    "\"\n  site_name: sales\n  login_method: personal_access_token\n"
                    "  token_name: ci\n  secret: stale\n");
  const auto result = fetch();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("The personal access token you provided for Tableau is invalid."),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(env_file()));
}

// Snowflake's ALICE and Tableau's alice share the address alice@example.com, so they are one user
// of the graph, reaching both the Snowflake role and the Tableau group.
class SnowflakeAndTableau : public test::SnowflakeProject {
 protected:
  void SetUp() override {
    test::SnowflakeProject::SetUp();
    small_site(tableau_);
    write_config("\n  sf:\n    type: snowflake\n  tab:\n    type: tableau\n");
    const std::string snowflake = test::read_text(credentials_path());
    auto both = json::parse(snowflake);
    both["tab"] = {{"server_name", tableau_.server_name()},
                   {"site_name", "sales"},
                   {"login_method", "personal_access_token"},
                   {"token_name", "ci"},
                   {"secret", kFetchSecret}};
    write_credentials(both.dump());
  }

  test::TableauFake tableau_;
};

TEST_F(SnowflakeAndTableau, FetchBothIntoOneGraph) {
  const auto fetch = corbel({"fetch"}, {{"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.out << fetch.err;
  const auto assets = node_names<AssetAttributes>(project_.path());
  bool snowflake = false;
  bool tableau = false;
  for (const auto& name : assets) {
    snowflake = snowflake || name.find("ORDERS") != std::string::npos;
    tableau = tableau || name.find("Rev") != std::string::npos;
  }
  EXPECT_TRUE(snowflake && tableau) << testing::PrintToString(assets);
  EXPECT_TRUE(std::filesystem::exists(project_ / ".data/tab/tableau_env.json"));

  const std::string alice = user_node_id(project_.path(), NodeName::user("alice@example.com"));
  ASSERT_FALSE(alice.empty()) << testing::PrintToString(
      node_names<UserAttributes>(project_.path()));
  const auto sub = corbel({"subgraph", "-i", alice, "-d", "1"},
                          {{"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}});
  ASSERT_EQ(sub.exit_code, 0) << sub.err;
  EXPECT_NE(sub.out.find("ANALYST"), std::string::npos) << sub.out;
  EXPECT_NE(sub.out.find("Finance"), std::string::npos) << sub.out;
}

// A bootstrapped project holds the Tableau assets, policies and default policies in its files, so
// the diff right after shows no drift on either platform.
TEST_F(SnowflakeAndTableau, BootstrapThenDiffShowsNoDrift) {
  const std::map<std::string, std::string> env = {
      {"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}, {"NO_COLOR", "1"}};
  auto run = corbel({"fetch"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  run = corbel({"bootstrap", "-n"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  bool workbook_file = false;
  bool default_policy = false;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(project_ / "assets")) {
    if (!entry.is_regular_file()) continue;
    const std::string text = test::read_text(entry.path());
    workbook_file = workbook_file || text.find("Rev") != std::string::npos;
    default_policy = default_policy || text.find("default policies") != std::string::npos;
  }
  EXPECT_TRUE(workbook_file);
  EXPECT_TRUE(default_policy);
  run = corbel({"diff"}, env);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  for (const std::string title : {"USERS", "GROUPS", "POLICIES", "DEFAULT POLICIES"}) {
    EXPECT_NE(run.out.find(test::no_changes_section(title)), std::string::npos) << title << "\n"
                                                                                << run.out;
  }
}

}  // namespace
}  // namespace corbel
