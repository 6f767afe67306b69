// A bootstrapped project with Snowflake, Tableau and dbt connectors keeps working while the
// platforms change behind its back. Each row starts from a freshly bootstrapped project without
// drift, changes a platform (or edits the project through `rename` / `remove`), and then runs the
// built binary: `fetch` exits 0 and refreshes the asset and user files, `diff` shows exactly the
// drift that remains, `apply` converges and a second `diff` shows none.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/three_connector_project.hpp"
#include "support/test_support.hpp"

namespace corbel {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;
using test::FakeAccount;
using test::kNoDrift;
using test::no_changes_section;

constexpr const char* kLivingSecret = "pat-secret-e2e-living";
constexpr const char* kSections[] = {"USERS", "GROUPS", "POLICIES", "DEFAULT POLICIES"};

const std::string kOrdersFile =
    "assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/ORDERS (TABLE)/ORDERS (TABLE).yaml";
const std::string kZoeFile = "users/zoe@example.com.yaml";
const std::string kGraphFile = ".data/corbel_graph";
const std::string kTableauEnvFile = ".data/tab/tableau_env.json";

// Every regular file of the project below `dir` (relative paths), with its content.
std::map<std::string, std::string> files_below(const std::filesystem::path& project,
                                               const std::string& dir) {
  std::map<std::string, std::string> out;
  if (!std::filesystem::exists(project / dir)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(project / dir)) {
    if (entry.is_regular_file()) {
      out[std::filesystem::relative(entry.path(), project).string()] =
          test::read_text(entry.path());
    }
  }
  return out;
}

// A user BOB (bob@example.com) holding ANALYST appears; ZOE and her grant of READER disappear.
void create_bob(FakeAccount& a) {
  a.users.push_back({"BOB", "Bob", "Poe", "bob@example.com", "BOB", "Bob", false});
  a.role_grants.push_back({"ANALYST", "USER", "BOB"});
}
void drop_zoe(FakeAccount& a) {
  std::erase_if(a.users, [](const auto& u) { return u.name == "ZOE"; });
  std::erase_if(a.role_grants, [](const auto& g) { return g.grantee == "ZOE"; });
}

class LivingPlatform : public test::ThreeConnectorProject {
 protected:
  // The small account, with a second user ZOE who holds READER directly, and the view that the
  // dbt model builds.
  static FakeAccount account() {
    FakeAccount a = small_account();
    a.users.push_back({"ZOE", "Zoe", "Roe", "zoe@example.com", "ZOE", "Zoe", false});
    a.role_grants.push_back({"READER", "USER", "ZOE"});
    a.objects.push_back({"SALES", "PUBLIC", "ORDER_SUMMARY", "VIEW"});
    // The connector's own role, which takes over a role before it is dropped.
    a.roles.push_back("CORBEL_ADMIN");
    return a;
  }

  void SetUp() override {
    test::ThreeConnectorProject::SetUp();
    fake_.set_account(account());
    fake_.set_strict_statements(true);

    tableau_.accept_token("ci", kLivingSecret);
    {
      auto site = tableau_.site();
      site->users = {test::tableau_user_item("u1", "alice", "Viewer"),
                     test::tableau_user_item("u2", "tom", "Creator")};
      site->groups = {test::tableau_group_item("g1", "Finance")};
      site->group_members = {{"g1", {"u1"}}};
      site->projects = {test::tableau_project_item("p1", "Finance"),
                        test::tableau_project_item("p2", "Marketing")};
      auto workbook = test::tableau_workbook_item("w1", "Rev", "p1");
      workbook["owner"]["luid"] = "u2";
      site->workbooks = {workbook};
      site->permissions = {{"workbooks/w1", json::array({test::tableau_grantee_entry(
                                                "group", "g1", {{"Read", "Allow"}})})}};
    }

    write_manifest({"order_summary"});
    write_three_connectors(kLivingSecret);

    auto r = run({"fetch"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run({"bootstrap", "-n"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run({"diff"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_THAT(r.out, ::testing::EndsWith(kNoDrift));
  }

  // A dbt manifest with one view model per name, each built from the source table ORDERS.
  void write_manifest(const std::vector<std::string>& models) const {
    json nodes = json::object();
    json children = json::array();
    json child_map = json::object();
    for (const auto& model : models) {
      const std::string id = "model.shop." + model;
      nodes[id] = {
          {"unique_id", id},          {"relation_name", "sales.public." + model},
          {"resource_type", "model"}, {"config", {{"enabled", true}, {"materialized", "view"}}},
          {"fqn", {"shop", model}},   {"database", "sales"},
          {"schema", "public"}};
      children.push_back(id);
      child_map[id] = json::array();
    }
    child_map["source.shop.sales.orders"] = children;
    write("dbt_project/target/manifest.json",
          json{{"metadata", {{"dbt_version", "1.7.0"}}},
               {"nodes", nodes},
               {"sources",
                {{"source.shop.sales.orders", {{"relation_name", "sales.public.orders"}}}}},
               {"child_map", child_map}}
              .dump(2));
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }

  bool exists(const std::string& relative) const {
    return std::filesystem::exists(project_ / relative);
  }

  // Every file of the project's configuration and data directories.
  std::map<std::string, std::string> project_files() const {
    std::map<std::string, std::string> out;
    for (const char* dir : {"assets", "users", "groups", ".data"})
      out.merge(files_below(project_.path(), dir));
    return out;
  }

  // Applies `change` to the Snowflake account.
  void change_account(const std::function<void(FakeAccount&)>& change) {
    FakeAccount a = fake_.account();
    change(a);
    fake_.set_account(a);
  }
};

class LivingPlatformRows;

// One platform change, or one edit of the project, and what the commands that follow show.
struct Row {
  const char* label;
  // The change made behind the project's back, or the command that edits the project.
  std::function<void(LivingPlatformRows&)> change;
  // Files that the fetch must have written, and files it must have deleted.
  std::vector<std::string> written;
  std::vector<std::string> deleted;
  // A part of the text each user file or asset file must hold after the fetch.
  std::map<std::string, std::string> holding;
  // The sections of the diff report with drift, each with a part of the drift text; every other
  // section shows no change.
  std::map<std::string, std::string> drift;
  // Parts of the Snowflake statements that the apply sends.
  std::vector<std::string> sent;
};

class LivingPlatformRows : public LivingPlatform, public ::testing::WithParamInterface<Row> {
 public:
  // Makes the fixture's helpers reachable from the rows.
  using LivingPlatform::change_account;
  using LivingPlatform::run;
  using LivingPlatform::tableau_;
  using LivingPlatform::write_manifest;
  using test::ProjectWithHome::edit;
  using test::ProjectWithHome::read;
};

TEST_P(LivingPlatformRows, FetchRefreshesDiffShowsTheDriftAndApplyConverges) {
  const Row& row = GetParam();
  row.change(*this);

  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const auto& file : row.written) EXPECT_TRUE(exists(file)) << file;
  for (const auto& file : row.deleted) EXPECT_FALSE(exists(file)) << file;
  for (const auto& [file, text] : row.holding) {
    ASSERT_TRUE(exists(file)) << file;
    EXPECT_THAT(read(file), HasSubstr(text)) << file;
  }

  r = run({"diff"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const char* section : kSections) {
    const std::string none = no_changes_section(section);
    auto drift = row.drift.find(section);
    if (drift == row.drift.end()) {
      EXPECT_THAT(r.out, HasSubstr(none)) << section << "\n" << r.out;
      continue;
    }
    EXPECT_EQ(r.out.find(none), std::string::npos) << section << "\n" << r.out;
    EXPECT_THAT(r.out, HasSubstr(drift->second)) << r.out;
  }

  fake_.reset_records();
  r = run({"apply", "-n"});
  std::string rejected;
  for (const auto& e : fake_.rejected_statements())
    rejected += e.statement + ": " + e.message + "\n";
  ASSERT_EQ(r.exit_code, 0) << "refused:\n" << rejected << r.out << r.err;
  const auto statements = fake_.statements();
  for (const auto& part : row.sent) {
    EXPECT_TRUE(
        std::any_of(statements.begin(), statements.end(),
                    [&](const std::string& s) { return s.find(part) != std::string::npos; }))
        << part << "\n"
        << testing::PrintToString(statements);
  }
  EXPECT_EQ(rejected, "");

  r = run({"diff", "-f"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(kNoDrift));
}

using Self = LivingPlatformRows;

INSTANTIATE_TEST_SUITE_P(
    Changes, LivingPlatformRows,
    ::testing::Values(
        Row{"user_created_and_granted_a_role",
            [](Self& t) { t.change_account(create_bob); },
            {"users/bob@example.com.yaml"},
            {},
            {{"users/bob@example.com.yaml", "  sf: BOB\n"},
             {"users/bob@example.com.yaml", "  - sf::ANALYST\n"}},
            {},
            {}},
        Row{"user_dropped",
            [](Self& t) { t.change_account(drop_zoe); },
            {},
            {kZoeFile},
            {},
            {},
            {}},
        Row{"role_created_outside",
            [](Self& t) { t.change_account([](FakeAccount& a) { a.roles.push_back("AUDITOR"); }); },
            {},
            {},
            {},
            {{"GROUPS", "group: sf::AUDITOR"}},
            {"DROP ROLE \"AUDITOR\""}},
        Row{"role_dropped_outside",
            [](Self& t) {
              t.change_account([](FakeAccount& a) {
                std::erase(a.roles, "READER");
                std::erase_if(a.role_grants, [](const auto& g) { return g.role == "READER"; });
                std::erase_if(a.grants, [](const auto& g) { return g.grantee == "READER"; });
              });
            },
            {},
            {},
            {},
            {{"USERS", "user: zoe@example.com"},
             {"GROUPS", "group: sf::READER"},
             {"POLICIES", "group: sf::READER"}},
            {"CREATE ROLE \"READER\"", "GRANT ROLE \"READER\" TO ROLE \"ANALYST\"",
             "GRANT ROLE \"READER\" TO USER \"ZOE\"",
             "GRANT SELECT ON TABLE \"SALES\".\"PUBLIC\".\"ORDERS\" TO ROLE \"READER\""}},
        Row{"grant_given_outside",
            [](Self& t) {
              t.change_account([](FakeAccount& a) {
                a.grants.push_back({"INSERT", "TABLE", "SALES", "PUBLIC", "ORDERS", "READER"});
              });
            },
            {},
            {},
            {},
            {{"POLICIES", "asset: sf::SALES/PUBLIC/ORDERS (TABLE)"}},
            {"REVOKE INSERT ON TABLE \"SALES\".\"PUBLIC\".\"ORDERS\" FROM ROLE \"READER\""}},
        Row{"grant_taken_outside",
            [](Self& t) {
              t.change_account([](FakeAccount& a) {
                std::erase_if(a.grants, [](const auto& g) {
                  return g.privilege == "SELECT" && g.name == "ORDERS";
                });
              });
            },
            {},
            {},
            {},
            {{"POLICIES", "asset: sf::SALES/PUBLIC/ORDERS (TABLE)"}},
            {"GRANT SELECT ON TABLE \"SALES\".\"PUBLIC\".\"ORDERS\" TO ROLE \"READER\""}},
        Row{"table_created",
            [](Self& t) {
              t.change_account([](FakeAccount& a) {
                a.objects.push_back({"SALES", "PUBLIC", "CUSTOMERS", "TABLE"});
              });
            },
            {"assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/CUSTOMERS (TABLE)/CUSTOMERS (TABLE).yaml"},
            {},
            {},
            {},
            {}},
        Row{"table_dropped",
            [](Self& t) {
              t.change_account([](FakeAccount& a) {
                std::erase_if(a.objects, [](const auto& o) { return o.name == "ORDERS"; });
                std::erase_if(a.grants, [](const auto& g) { return g.name == "ORDERS"; });
              });
            },
            {},
            {kOrdersFile},
            {},
            {},
            {}},
        Row{"tableau_user_with_a_legacy_site_role",
            [](Self& t) {
              auto site = t.tableau_.site();
              site->users.push_back(test::tableau_user_item("u3", "carol", "Interactor"));
              site->permissions["workbooks/w1"].push_back(
                  test::tableau_grantee_entry("user", "u3", {{"Read", "Allow"}}));
            },
            // carol is skipped with the permission that names her: no file, no drift.
            {},
            {"users/carol@example.com.yaml"},
            {},
            {},
            {}},
        Row{"tableau_project_renamed",
            [](Self& t) {
              t.tableau_.site()->projects[1] = test::tableau_project_item("p2", "Growth");
            },
            {"assets/tab/Growth (project)/Growth (project).yaml"},
            {"assets/tab/Marketing (project)/Marketing (project).yaml"},
            {},
            {},
            {}},
        Row{"dbt_model_added",
            [](Self& t) {
              t.write_manifest({"order_summary", "order_totals"});
              t.change_account([](FakeAccount& a) {
                a.objects.push_back({"SALES", "PUBLIC", "ORDER_TOTALS", "VIEW"});
              });
            },
            {"assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/ORDER_TOTALS (VIEW)/ORDER_TOTALS "
             "(VIEW).yaml"},
            {},
            {},
            {},
            {}},
        Row{"group_with_grants_renamed",
            [](Self& t) {
              auto r = t.run({"rename", "group", "sf::READER", "sf::READERS"});
              ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
            },
            {},
            {},
            {{kOrdersFile, "sf::READERS"}, {kZoeFile, "sf::READERS"}},
            {{"USERS", "user: zoe@example.com"},
             {"GROUPS", "group: sf::READERS"},
             {"POLICIES", "group: sf::READERS"}},
            {"CREATE ROLE \"READERS\"", "DROP ROLE \"READER\""}},
        Row{"group_with_grants_removed",
            [](Self& t) {
              auto r = t.run({"remove", "group", "sf::READER"});
              ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
            },
            {},
            {},
            {},
            {{"USERS", "user: zoe@example.com"},
             {"GROUPS", "group: sf::READER"},
             {"POLICIES", "group: sf::READER"}},
            {"DROP ROLE \"READER\""}}),
    [](const ::testing::TestParamInfo<Row>& info) { return info.param.label; });

// A fetch of one connector leaves the files of the others as they are, however their platforms
// changed; the next full fetch brings them up to date.
TEST_F(LivingPlatform, FetchOfOneConnectorKeepsTheOthersFiles) {
  change_account(drop_zoe);
  write_manifest({"order_summary", "order_totals"});
  const auto before = project_files();

  auto r = run({"fetch", "-c", "shop"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  auto after = project_files();
  for (const auto& [path, text] : before) {
    if (path.starts_with("assets/shop/") || path.starts_with(".data/")) continue;
    ASSERT_TRUE(after.contains(path)) << path;
    EXPECT_EQ(after.at(path), text) << path;
  }
  EXPECT_TRUE(exists(kZoeFile));

  r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_FALSE(exists(kZoeFile));
  r = run({"diff"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(kNoDrift));
}

// A fresh clone of the project (no data directory) fetches and rebuilds its graph, even when the
// platforms have moved on since the user files were written.
TEST_F(LivingPlatform, ProjectWithoutItsDataDirectoryFetchesAndRebuildsItsGraph) {
  std::filesystem::remove_all(project_ / ".data");
  change_account(create_bob);

  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_TRUE(exists(kGraphFile));
  EXPECT_TRUE(exists("users/bob@example.com.yaml"));
  r = run({"diff"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(kNoDrift));
}

// A fetch that did not complete writes no file: neither the graph nor any connector's cache nor
// any project file. The next complete fetch writes them all.
TEST_F(LivingPlatform, IncompleteFetchLeavesEveryFileAsItWas) {
  const auto before = project_files();
  ASSERT_TRUE(before.contains(kTableauEnvFile));
  tableau_.site()->projects[1] = test::tableau_project_item("p2", "Growth");
  // One refused read: Snowflake answers again afterwards.
  fake_.answer_statements("account_usage.grants_to_roles",
                          {403, R"({"code":"003001","message":"Insufficient privileges"})"}, 1);

  auto r = run({"fetch"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("the last graph was kept"));
  EXPECT_EQ(project_files(), before);

  r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(read(kTableauEnvFile), HasSubstr("Growth"));
  EXPECT_TRUE(exists("assets/tab/Growth (project)/Growth (project).yaml"));
}

}  // namespace
}  // namespace corbel
