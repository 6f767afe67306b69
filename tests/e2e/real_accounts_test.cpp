// A project on an account and a site shaped like real ones, through the built binary: Snowflake
// grants of current privileges (and one no release of Corbel knows), databases and schemas whose
// names hold dots, double quotes, mixed case and non-ASCII letters with future grants in them, one
// person with a Snowflake user and a Tableau user whose emails differ by case, Tableau users of
// the Guest and SupportUser site roles, and Metadata API answers with nulls. `fetch` exits 0 with
// one warning for each thing it leaves out, `bootstrap` then `plan` shows no change, and each row
// edits one file, applies it and plans no change after a fresh fetch.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/three_connector_project.hpp"
#include "support/test_support.hpp"

namespace corbel::real_accounts {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;
using test::FakeAccount;

constexpr const char* kRealSecret = "pat-secret-e2e-real-accounts";

const std::string kMixedDb = "Mixed db.\xC3\xBC";
const std::string kQuotedSchema = "my \"sch\"";

const std::string kRealOrdersFile =
    "assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/ORDERS (TABLE)/ORDERS (TABLE).yaml";
const std::string kDotSchemaFile =
    "assets/sf/dot.db (DATABASE)/PUBLIC (SCHEMA)/PUBLIC (SCHEMA).yaml";
// A double quote is no character of a file name on every system: the file names write "_".
const std::string kQuotedSchemaFile =
    "assets/sf/" + kMixedDb + " (DATABASE)/my _sch_ (SCHEMA)/my _sch_ (SCHEMA).yaml";
const std::string kCarolFile = "users/Carol@Example.COM.yaml";
const std::string kGuestFile = "users/guest.yaml";
const std::string kHiddenSourceFile =
    "assets/tab/Finance (project)/Hidden (datasource)/Hidden (datasource).yaml";

class RealAccounts : public test::ThreeConnectorProject {
 protected:
  // ALICE and CAROL; READER may read SALES.PUBLIC.ORDERS, with the current privileges EVOLVE
  // SCHEMA (table), APPLYBUDGET (database) and CREATE DYNAMIC TABLE (schema), and one privilege
  // of a later release; future SELECT grants in the schemas of "dot.db" and "Mixed db.ü".
  static FakeAccount account() {
    FakeAccount a = small_account();
    a.users.push_back({"CAROL", "Carol", "Poe", "Carol@Example.COM", "CAROL", "Carol", false});
    a.role_grants.push_back({"READER", "USER", "CAROL"});
    a.databases.insert(a.databases.end(), {"dot.db", kMixedDb});
    a.schemas.push_back({"dot.db", "PUBLIC"});
    a.schemas.push_back({kMixedDb, kQuotedSchema});
    a.objects.push_back({"dot.db", "PUBLIC", "T.1", "TABLE"});
    a.objects.push_back({kMixedDb, kQuotedSchema, "Mixed T", "TABLE"});
    a.grants.insert(a.grants.end(),
                    {{"EVOLVE SCHEMA", "TABLE", "SALES", "PUBLIC", "ORDERS", "READER"},
                     {"TELEPORT", "TABLE", "SALES", "PUBLIC", "ORDERS", "READER"},
                     {"APPLYBUDGET", "DATABASE", "SALES", "", "SALES", "READER"},
                     {"USAGE", "SCHEMA", "SALES", "", "PUBLIC", "READER"},
                     {"CREATE DYNAMIC TABLE", "SCHEMA", "SALES", "", "PUBLIC", "READER"},
                     {"USAGE", "DATABASE", "dot.db", "", "dot.db", "READER"},
                     {"USAGE", "SCHEMA", "dot.db", "", "PUBLIC", "READER"},
                     {"USAGE", "DATABASE", kMixedDb, "", kMixedDb, "READER"},
                     {"USAGE", "SCHEMA", kMixedDb, "", kQuotedSchema, "READER"}});
    a.future_grants = {{"dot.db", "PUBLIC", "SELECT", "TABLE", "READER"},
                       {kMixedDb, kQuotedSchema, "SELECT", "TABLE", "READER"}};
    a.roles.push_back("CORBEL_ADMIN");
    return a;
  }

  void SetUp() override {
    test::ThreeConnectorProject::SetUp();
    fake_.set_account(account());
    fake_.set_strict_statements(true);

    tableau_.accept_token("ci", kRealSecret);
    {
      auto site = tableau_.site();
      site->users = {test::tableau_user_item("u1", "carol", "Viewer"),
                     test::tableau_user_item("u2", "guest", "Guest"),
                     test::tableau_user_item("u3", "support", "SupportUser")};
      site->users[0]["email"] = "carol@example.com";
      site->users[1].erase("email");
      site->users[2].erase("email");
      site->groups = {test::tableau_group_item("g1", "Finance")};
      site->group_members = {{"g1", {"u1"}}};
      site->projects = {test::tableau_project_item("p1", "Finance")};
      site->datasources = {test::tableau_content_item("d1", "Orders", "p1"),
                           test::tableau_content_item("d2", "Hidden", "p1")};
      site->permissions = {{"datasources/d1", json::array({test::tableau_grantee_entry(
                                                  "group", "g1", {{"Read", "Allow"}})})}};
      // The Metadata API gives null where the signed-in user may not see: a server's host, a
      // data source's name and another's table list.
      site->graphql["databases"] =
          json::array({{{"id", "db1"}, {"name", "SALES"}}, {{"id", "db2"}, {"name", "SECRET"}}});
      site->graphql["databaseServers"] =
          json::array({{{"connectionType", "snowflake"},
                        {"hostName", "xy12345.snowflakecomputing.com"},
                        {"id", "db1"}},
                       {{"connectionType", "snowflake"}, {"hostName", nullptr}, {"id", "db2"}}});
      site->graphql["databaseTables"] = json::array(
          {{{"fullName", "[PUBLIC].[ORDERS]"}, {"id", "t1"}, {"database", {{"id", "db1"}}}}});
      site->graphql["publishedDatasources"] = json::array({{{"name", "Orders"},
                                                            {"luid", "d1"},
                                                            {"upstreamTables", {{{"id", "t1"}}}},
                                                            {"downstreamTables", json::array()}},
                                                           {{"name", nullptr},
                                                            {"luid", "d2"},
                                                            {"upstreamTables", {{{"id", "t1"}}}},
                                                            {"downstreamTables", json::array()}}});
    }
    write_snowflake_and_tableau(kRealSecret);
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }

  // fetch (exit 0), bootstrap, then a plan without changes.
  std::string fetch_and_bootstrap() {
    auto r = run({"fetch"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string said = r.out + r.err;
    r = run({"bootstrap", "-n"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run({"plan"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("No changes found")) << r.out;
    return said;
  }

  // Adds `entry` (one item) to the list `list` ("policies", "default policies") of a file.
  void add_to_list(const std::string& path, const std::string& list,
                   const std::string& entry) const {
    const std::string text = read(path);
    const std::string key = list + ":\n";
    if (text.find(key) == std::string::npos) {
      write(path, text + key + entry);
    } else {
      edit(path, key, key + entry);
    }
  }
};

TEST_F(RealAccounts, FetchLeavesOutWhatItCannotReadWithOneWarningEachAndNoDrift) {
  const std::string said = fetch_and_bootstrap();
  for (const std::string warning :
       {"Skipping 1 privilege of tables that Corbel does not know (for example TELEPORT); it is "
        "left out of the graph",
        "Skipping the lineage of 1 item of databaseServers that came with a null `hostName` (for "
        "example \"db2\")",
        "Skipping the lineage of 1 item of publishedDatasources that came with a null `name` "
        "(for example \"d2\")"}) {
    EXPECT_THAT(said, HasSubstr(warning)) << said;
  }
  // The future grants of the dotted and quoted schemas are read; the guest and support users too.
  EXPECT_THAT(said, Not(HasSubstr("is not a fetched asset"))) << said;
  EXPECT_THAT(said, Not(HasSubstr("site role"))) << said;
  EXPECT_THAT(said, Not(HasSubstr("unsupported privilege"))) << said;

  // One file for Carol, named as Snowflake gives her email, with both identities.
  EXPECT_TRUE(std::filesystem::exists(project_ / kCarolFile));
  EXPECT_FALSE(std::filesystem::exists(project_ / "users/carol@example.com.yaml"));
  const std::string carol = read(kCarolFile);
  EXPECT_THAT(carol, HasSubstr("sf: CAROL"));
  EXPECT_THAT(carol, HasSubstr("tab: u1"));
  EXPECT_TRUE(std::filesystem::exists(project_ / kGuestFile));
  EXPECT_TRUE(std::filesystem::exists(project_ / "users/support.yaml"));
  // Files hold the platform's names: the quoted schema as `my "sch"`, current privileges kept.
  EXPECT_THAT(read(kQuotedSchemaFile), HasSubstr("my \"sch\""));
  EXPECT_THAT(read(kQuotedSchemaFile), Not(HasSubstr("\"\"sch")));
  EXPECT_THAT(read(kRealOrdersFile), HasSubstr("EVOLVE SCHEMA"));
  EXPECT_THAT(read(kRealOrdersFile), Not(HasSubstr("TELEPORT")));
  EXPECT_THAT(read(kDotSchemaFile), HasSubstr("default policies"));
}

// One edit of a bootstrapped file and what the apply must send.
struct EditRow {
  const char* label;
  std::function<void(class RealAccountEdits&)> edit;
  std::string sent;  // a part of what the apply prints as sent
};

class RealAccountEdits : public RealAccounts, public ::testing::WithParamInterface<EditRow> {
 public:
  using RealAccounts::add_to_list;
  using test::ProjectWithHome::edit;
  using test::ProjectWithHome::read;
  using test::ProjectWithHome::write;
};

TEST_P(RealAccountEdits, ApplyOfAnEditConverges) {
  fetch_and_bootstrap();
  GetParam().edit(*this);
  auto r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr(GetParam().sent)) << r.out;
  r = run({"apply"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"plan", "-f"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("No changes found")) << r.out;
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("is not a fetched asset"))) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RealAccountEdits,
    ::testing::Values(
        EditRow{"a_current_table_privilege",
                [](RealAccountEdits& t) {
                  t.add_to_list(kRealOrdersFile, "policies",
                                "  - {groups: [sf::ANALYST], privileges: [EVOLVE SCHEMA]}\n");
                },
                "GRANT EVOLVE SCHEMA ON TABLE \"SALES\".\"PUBLIC\".\"ORDERS\" TO ROLE "
                "\"ANALYST\""},
        EditRow{"a_future_grant_in_a_dotted_database",
                [](RealAccountEdits& t) {
                  t.add_to_list(
                      kDotSchemaFile, "default policies",
                      "  - path: /*\n    target type: TABLE\n    connector-managed: true\n"
                      "    groups: [sf::ANALYST]\n    privileges: [SELECT]\n");
                },
                "SELECT ON FUTURE TABLEs IN SCHEMA \"dot.db\".\"PUBLIC\" TO ROLE \"ANALYST\""},
        EditRow{"a_grant_on_a_quoted_schema",
                [](RealAccountEdits& t) {
                  t.add_to_list(kQuotedSchemaFile, "policies",
                                "  - {groups: [sf::ANALYST], privileges: [USAGE]}\n");
                },
                "GRANT USAGE ON SCHEMA \"Mixed db.\xC3\xBC\".\"my \"\"sch\"\"\" TO ROLE "
                "\"ANALYST\""},
        EditRow{"a_group_for_the_person_on_both_platforms",
                [](RealAccountEdits& t) {
                  t.edit(kCarolFile, "member of:\n", "member of:\n  - sf::ANALYST\n");
                },
                "GRANT ROLE \"ANALYST\" TO USER \"CAROL\""},
        EditRow{"a_group_for_a_guest",
                [](RealAccountEdits& t) {
                  t.edit(kGuestFile, "member of: []\n", "member of:\n- tab::Finance\n");
                },
                "groups/g1/users"},
        EditRow{"a_grant_on_a_source_whose_lineage_was_null",
                [](RealAccountEdits& t) {
                  t.add_to_list(kHiddenSourceFile, "policies",
                                "  - {groups: [tab::Finance], privileges: [AllowRead]}\n");
                },
                "datasources/d2/permissions"},
        // A file bootstrapped when names kept their double quotes doubled still names its asset.
        EditRow{"an_asset_file_in_the_doubled_quote_form",
                [](RealAccountEdits& t) {
                  std::string text = t.read(kQuotedSchemaFile);
                  const auto at = text.find("  name: ");
                  ASSERT_NE(at, std::string::npos) << text;
                  const auto end = text.find('\n', at);
                  text.replace(at, end - at, "  name: '" + kMixedDb + "/my \"\"sch\"\"'");
                  t.write(kQuotedSchemaFile, text);
                },
                "No changes found"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace corbel::real_accounts
