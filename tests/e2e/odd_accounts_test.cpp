// One project on a Snowflake account and a Tableau site that hold every odd item at once, through
// the built binary: a workbook the Metadata API gives a null name, permission answers naming one
// grantee twice, roles, users and a Tableau group named with terminal sequences and line feeds,
// future grants in dotted databases listed bare and quoted, database "a.b" with schema "c" beside
// database "a" with schema "b.c", and a `groups` directory linked out of the project. `fetch`
// exits 0 with one warning for each thing it leaves out or merges, the linked directory is refused
// and nothing outside the project is written, `bootstrap` then `plan` finds no change, and an
// edit of each odd item applies what the plan showed and converges.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "e2e/odd_names_account.hpp"
#include "e2e/report_texts.hpp"
#include "e2e/tableau_project.hpp"
#include "e2e/three_connector_project.hpp"
#include "support/test_support.hpp"

namespace corbel::odd_accounts {

namespace stdfs = std::filesystem;
using json = nlohmann::json;
using test::FakeAccount;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kOddSecret = "pat-secret-e2e-odd-accounts";

using namespace test::odd_names;

const std::string kOddGroup = "Ops\x1b[2K\nTeam";
// The second line of the group's name, which no output may start.
constexpr const char* kOddGroupLine = "\nTeam";
const std::string kOddGroupInFile = "tab::Ops\\e[2K\\nTeam";
const std::string kHiddenWorkbookFile =
    "assets/tab/Finance (project)/Budget (workbook)/Budget (workbook).yaml";

// What a link out of the project must leave as it was: every entry below a directory, with the
// text of each file and the target of each link.
std::map<std::string, std::string> listing_below(const stdfs::path& dir) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : stdfs::recursive_directory_iterator(dir)) {
    const std::string at = entry.path().string();
    if (entry.is_symlink()) {
      entries[at] = "link to " + stdfs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[at] = "directory";
    } else {
      entries[at] = "file: " + test::read_text(entry.path());
    }
  }
  return entries;
}

// "name=mode" of each capability of a permission entry, in name order.
std::set<std::string> capabilities_of(const json& entry) {
  std::set<std::string> found;
  for (const json& c : entry.at("capabilities").at("capability")) {
    found.insert(c.at("name").get<std::string>() + "=" + c.at("mode").get<std::string>());
  }
  return found;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class OddAccounts : public test::ThreeConnectorProject {
 protected:
  // The account of odd names, where the future grant of "dot.db" is listed bare and one of
  // "a.b"."c" (beside "a"."b.c") is listed quoted.
  static FakeAccount account() {
    FakeAccount a = with_odd_names(small_account());
    a.future_grants.push_back({"a.b", "c", "SELECT", "TABLE", kLineRole});
    a.bare_future_grant_databases = {"dot.db"};
    return a;
  }

  // alice (Creator, alice@example.com as on Snowflake) and svc_reports (Viewer); the groups
  // Finance and one of terminal sequences and a line feed; the workbooks Rev and Budget of the
  // project Finance, of which the Metadata API gives Budget a null name; the permission answer of
  // Budget names Finance twice. Rev reads SALES.PUBLIC.ORDERS of the account.
  void arrange_site() {
    tableau_.accept_token("ci", kOddSecret);
    auto site = tableau_.site();
    site->users = {test::tableau_user_item("u1", "alice", "Creator"),
                   test::tableau_user_item("u2", "svc_reports", "Viewer")};
    site->groups = {test::tableau_group_item("g1", "Finance"),
                    test::tableau_group_item("g2", kOddGroup)};
    site->group_members = {{"g1", {"u1", "u2"}}, {"g2", {"u2"}}};
    site->projects = {test::tableau_project_item("p1", "Finance")};
    auto rev = test::tableau_workbook_item("w1", "Rev", "p1");
    rev["owner"]["luid"] = "u1";
    auto budget = test::tableau_workbook_item("w2", "Budget", "p1");
    budget["owner"]["luid"] = "u1";
    site->workbooks = {rev, budget};
    site->views = {test::tableau_view_item("v1", "Summary", "p1", "w1")};
    site->permissions = {
        {"workbooks/w1",
         json::array({test::tableau_grantee_entry("group", "g2", {{"Read", "Allow"}}),
                      test::tableau_grantee_entry("user", "u2", {{"Write", "Allow"}})})},
        {"workbooks/w2", json::array({test::tableau_grantee_entry(
                             "group", "g1", {{"Read", "Allow"}, {"ExportImage", "Allow"}})})}};
    site->grantees_named_twice = {"workbooks/w2"};
    site->metadata_unnamed_workbooks = {"w2"};
    site->graphql["databases"] = json::array({{{"id", "db1"}, {"name", "SALES"}}});
    site->graphql["databaseServers"] = json::array({{{"connectionType", "snowflake"},
                                                     {"hostName", "xy12345.snowflakecomputing.com"},
                                                     {"id", "db1"}}});
    site->graphql["databaseTables"] = json::array(
        {{{"fullName", "[PUBLIC].[ORDERS]"}, {"id", "t1"}, {"database", {{"id", "db1"}}}}});
    site->graphql["workbooks"] =
        json::array({{{"name", "Rev"}, {"luid", "w1"}, {"upstreamTables", {{{"id", "t1"}}}}},
                     {{"name", "Budget"}, {"luid", "w2"}, {"upstreamTables", {{{"id", "t1"}}}}}});
  }

  void SetUp() override {
    test::ThreeConnectorProject::SetUp();
    fake_.set_account(account());
    fake_.set_strict_statements(true);
    arrange_site();
    write_snowflake_and_tableau(kOddSecret);
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }

  static void expect_escaped(const test::ProcessResult& r) {
    test::odd_names::expect_escaped(r, {kOddGroupLine});
  }

  // fetch (exit 0), bootstrap, then a plan without changes; gives what the fetch printed.
  std::string fetch_and_bootstrap() {
    auto r = run({"fetch"});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    expect_escaped(r);
    bootstrap_to_no_change([this](std::vector<std::string> args) { return run(std::move(args)); },
                           {kOddGroupLine});
    return r.out + r.err;
  }

  // Adds `entry` (one item) to the list `list` ("policies", "default policies") of a file, which
  // may hold it empty or not at all.
  void add_to_list(const std::string& path, const std::string& list,
                   const std::string& entry) const {
    std::string text = "\n" + read(path);
    const std::string empty = "\n" + list + ": []\n";
    if (const auto at = text.find(empty); at != std::string::npos) {
      text.erase(at + 1, empty.size() - 1);
    }
    const std::string key = "\n" + list + ":\n";
    if (const auto at = text.find(key); at != std::string::npos) {
      text.insert(at + key.size(), entry);
    } else {
      text += list + ":\n" + entry;
    }
    write(path, text.substr(1));
  }
};

TEST_F(OddAccounts, FetchExitsZeroWithOneWarningForEachOddItem) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_escaped(r);
  const std::string said = r.out + r.err;
  for (const std::string warning :
       {"Skipping the lineage of 1 item of the workbooks list that came with a null `name` (for "
        "example \"w2\"): the signed-in user may not see it",
        "Skipping the lineage of 1 item of workbooks that came with a null `name` (for example "
        "\"w2\"): the signed-in user may not see it",
        "Merging 1 permission entry of workbooks that named a grantee the answer had already "
        "named (for example group g1)"}) {
    EXPECT_EQ(count_of(said, warning), 1u) << warning << "\n" << said;
  }
  // The bare and the quoted future grant name each read as the schema they name.
  EXPECT_THAT(said, Not(HasSubstr("skipping default policy"))) << said;
  EXPECT_THAT(said, Not(HasSubstr("is not a fetched asset"))) << said;
  EXPECT_THAT(said, Not(HasSubstr("skipping future grant"))) << said;
  // Nothing is logged at error level: every one of these answers is ordinary.
  EXPECT_EQ(said.find("Z error "), std::string::npos) << said;
}

TEST_F(OddAccounts, ALinkedGroupsDirectoryIsRefusedThenTheBootstrappedProjectShowsNoChange) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const stdfs::path outside = home_ / "outside";
  test::write_text(outside / "groups/groups.yaml", "- name: sf::ANOTHER_PROJECTS_GROUP\n");
  stdfs::remove_all(project_ / "groups");
  stdfs::create_directory_symlink(outside / "groups", project_ / "groups");
  const auto home_before = listing_below(home_.path());

  r = run({"bootstrap", "-n", "-o"});
  EXPECT_EQ(r.exit_code, 1) << r.out;
  EXPECT_EQ(r.err, "Error: refusing to use ./groups: it is a symbolic link\n");
  expect_escaped(r);
  EXPECT_EQ(listing_below(home_.path()), home_before);
  EXPECT_TRUE(stdfs::is_symlink(project_ / "groups"));

  // Without the link, the road runs to no drift, and still writes nothing outside the project.
  stdfs::remove(project_ / "groups");
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  expect_escaped(r);
  EXPECT_THAT(read("groups/groups.yaml"), HasSubstr(kLineRoleInFile));
  EXPECT_THAT(read("groups/groups.yaml"), HasSubstr("tab::Ops\\x1b[2K\\nTeam"));
  // Each future grant name, bare or quoted, is read on the schema it names, and each of the
  // dotted schemas keeps its own grants.
  EXPECT_THAT(read(kPlainSchemaFile), HasSubstr("default policies:\n  - path: /*"));
  EXPECT_THAT(read(kDottedDatabaseSchemaFile), HasSubstr("default policies:\n  - path: /*"));
  EXPECT_THAT(read(kDottedDatabaseSchemaFile), HasSubstr(kLineRoleInFile));
  EXPECT_THAT(read(kDottedSchemaFile), Not(HasSubstr("LINE")));
  EXPECT_THAT(read(kDottedSchemaFile), Not(HasSubstr("default policies:\n  -")));
  // The workbook the Metadata API does not name has its file, with the grantee named twice once.
  EXPECT_EQ(count_of(read(kHiddenWorkbookFile), "tab::Finance"), 1u) << read(kHiddenWorkbookFile);
  r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("No changes found")) << r.out;
  expect_escaped(r);
  r = run({"diff"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
  expect_escaped(r);
  EXPECT_EQ(listing_below(home_.path()), home_before);
}

// One edit of a bootstrapped file, what the plan and the apply show of it and what the platform
// must receive.
struct EditRow {
  const char* label;
  std::function<void(class OddAccountEdits&)> edit;
  std::vector<std::string> shown;  // parts of the plan's and the apply's output
  std::string sent;                // a statement the account ran, or "METHOD route" of a site write
  bool to_tableau;
  // What must hold of the files after the fresh fetch, beyond no change.
  std::function<void(class OddAccountEdits&)> after = [](OddAccountEdits&) {};
};

void PrintTo(const EditRow& row, std::ostream* out) { *out << row.label; }

class OddAccountEdits : public OddAccounts, public ::testing::WithParamInterface<EditRow> {
 public:
  using OddAccounts::add_to_list;
  using OddAccounts::tableau_;
  using test::ProjectWithHome::edit;
  using test::ProjectWithHome::read;
};

TEST_P(OddAccountEdits, TheApplySendsWhatThePlanShowedAndConverges) {
  const EditRow& row = GetParam();
  fetch_and_bootstrap();
  row.edit(*this);
  auto r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const auto& part : row.shown) EXPECT_THAT(r.out, HasSubstr(part)) << r.out;
  expect_escaped(r);
  const auto statements_before = fake_.executed_statements().size();
  tableau_.reset_records();
  r = run({"apply"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  for (const auto& part : row.shown) EXPECT_THAT(r.out, HasSubstr(part)) << r.out;
  expect_escaped(r);
  if (row.to_tableau) {
    EXPECT_THAT(test::tableau_writes(tableau_), ::testing::Contains(row.sent));
  } else {
    const auto statements = fake_.executed_statements();
    EXPECT_THAT(std::vector<std::string>(statements.begin() + statements_before, statements.end()),
                ::testing::Contains(HasSubstr(row.sent)));
  }
  r = run({"plan", "-f"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("No changes found")) << r.out << r.err;
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("is not a fetched asset"))) << r.err;
  expect_escaped(r);
  row.after(*this);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OddAccountEdits,
    ::testing::Values(
        EditRow{"a_membership_of_the_role_with_a_line_feed",
                [](OddAccountEdits& t) {
                  t.edit(kEvilUserFile, "member of:\n",
                         "member of:\n  - \"" + kLineRoleInFile + "\"\n");
                },
                {"GRANT ROLE \"LINE\\nFEED\" TO USER \"" + kEvilUserShown + "\";"},
                "GRANT ROLE \"" + kLineRole + "\" TO USER \"" + kEvilUser + "\"",
                false},
        EditRow{"a_grant_to_the_role_with_terminal_sequences",
                [](OddAccountEdits& t) {
                  t.add_to_list(
                      kDottedSchemaFile, "policies",
                      "  - {groups: [\"" + kEvilRoleInFile + "\"], privileges: [USAGE]}\n");
                },
                {"GRANT USAGE ON SCHEMA \"a\".\"b.c\" TO ROLE \"" + kEvilRoleShown + "\""},
                "GRANT USAGE ON SCHEMA \"a\".\"b.c\" TO ROLE \"" + kEvilRole + "\"",
                false,
                [](OddAccountEdits& t) {
                  EXPECT_THAT(t.read(kDottedSchemaFile), HasSubstr("EVILROLE"));
                  EXPECT_THAT(t.read(kDottedDatabaseSchemaFile), Not(HasSubstr("EVILROLE")));
                }},
        EditRow{
            "a_future_grant_in_the_dotted_database",
            [](OddAccountEdits& t) {
              t.add_to_list(kPlainSchemaFile, "default policies",
                            "  - path: /*\n    target type: TABLE\n    connector-managed: true\n"
                            "    groups: [sf::ANALYST]\n    privileges: [SELECT]\n");
            },
            {"GRANT SELECT ON FUTURE TABLEs IN SCHEMA \"dot.db\".\"PLAIN\" TO ROLE \"ANALYST\""},
            "GRANT SELECT ON FUTURE TABLEs IN SCHEMA \"dot.db\".\"PLAIN\" TO ROLE \"ANALYST\"",
            false},
        EditRow{"a_grant_on_the_schema_c_of_the_database_a_b",
                [](OddAccountEdits& t) {
                  t.add_to_list(kDottedDatabaseSchemaFile, "policies",
                                "  - {groups: [sf::ANALYST], privileges: [USAGE]}\n");
                },
                {"GRANT USAGE ON SCHEMA \"a.b\".\"c\" TO ROLE \"ANALYST\""},
                "GRANT USAGE ON SCHEMA \"a.b\".\"c\" TO ROLE \"ANALYST\"",
                false,
                [](OddAccountEdits& t) {
                  EXPECT_THAT(t.read(kDottedDatabaseSchemaFile), HasSubstr("sf::ANALYST"));
                  EXPECT_THAT(t.read(kDottedSchemaFile), Not(HasSubstr("ANALYST")));
                }},
        EditRow{"a_permission_on_the_workbook_the_metadata_api_does_not_name",
                [](OddAccountEdits& t) {
                  t.add_to_list(
                      kHiddenWorkbookFile, "policies",
                      "  - {groups: [\"" + kOddGroupInFile + "\"], privileges: [AllowRead]}\n");
                },
                {"PUT ", "/workbooks/w2/permissions?pageSize=1000", "\"name\": \"Read\"",
                 "\"id\": \"g2\""},
                "PUT workbooks/w2/permissions",
                true},
        EditRow{"a_permission_of_the_grantee_named_twice",
                [](OddAccountEdits& t) {
                  t.edit(kHiddenWorkbookFile, "      - AllowExportImage\n",
                         "      - AllowExportImage\n      - AllowWrite\n");
                },
                {"PUT ", "/workbooks/w2/permissions?pageSize=1000", "\"name\": \"Write\"",
                 "\"id\": \"g1\""},
                "PUT workbooks/w2/permissions",
                true,
                [](OddAccountEdits& t) {
                  // The site holds the group once, with what it had and the new capability.
                  const json entries = t.tableau_.site()->permissions.at("workbooks/w2");
                  const json expected = test::tableau_grantee_entry(
                      "group", "g1",
                      {{"ExportImage", "Allow"}, {"Read", "Allow"}, {"Write", "Allow"}});
                  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                          [](const json& e) { return e.contains("group"); }),
                            1)
                      << entries.dump();
                  for (const json& e : entries) {
                    if (!e.contains("group")) continue;
                    EXPECT_EQ(e["group"], expected["group"]) << entries.dump();
                    EXPECT_EQ(capabilities_of(e), capabilities_of(expected)) << entries.dump();
                  }
                }}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace corbel::odd_accounts
