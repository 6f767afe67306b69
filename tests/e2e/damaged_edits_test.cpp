// Hand edits that are slips of the keyboard, through the built binary on a bootstrapped
// Snowflake + Tableau project: each is refused before anything is planned, with the file, the
// position, what is wrong and what to write instead; no statement or request is sent and no file
// changes. Edits that are valid YAML in an unusual form (a byte order mark, Windows line ends) are
// read as what they say.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/three_connector_project.hpp"

namespace corbel {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kDamagedEditsSecret = "pat-secret-damaged";

// Snowflake as in SnowflakeProject (ALICE in ANALYST, which holds READER); Tableau "tab" with
// alice (u1) and carol (u3), who has no Snowflake account, both in the group Finance.
class DamagedEdits : public test::ThreeConnectorProject {
 protected:
  void SetUp() override {
    test::ThreeConnectorProject::SetUp();
    tableau_.accept_token("ci", kDamagedEditsSecret);
    auto& site = tableau_.site();
    site.users = {test::tableau_user_item("u1", "alice", "Viewer"),
                  test::tableau_user_item("u3", "carol", "Viewer")};
    site.groups = {test::tableau_group_item("g1", "Finance")};
    site.group_members = {{"g1", {"u1", "u3"}}};
    write_snowflake_and_tableau(kDamagedEditsSecret);
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }

  void bootstrap() {
    auto r = run({"fetch"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run({"bootstrap", "-n"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run({"diff"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
  }

  // Every file of the project outside .data, by relative path.
  std::map<std::string, std::string> project_files() const {
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project_.path())) {
      if (!entry.is_regular_file()) continue;
      const auto relative = std::filesystem::relative(entry.path(), project_.path()).string();
      if (relative.starts_with(".data/")) continue;
      out[relative] = test::read_text(entry.path());
    }
    return out;
  }

  // What reached the platforms that changes them: statements other than reads, and requests
  // other than reads and sign-ins.
  std::vector<std::string> writes_sent() const {
    std::vector<std::string> out;
    for (const auto& s : fake_.statements()) {
      if (!s.starts_with("SHOW") && !s.starts_with("SELECT") && !s.starts_with("select") &&
          !s.starts_with("show") && !s.starts_with("USE") && !s.starts_with("DESC")) {
        out.push_back(s);
      }
    }
    for (const auto& record : tableau_.requests()) {
      if (record.method != "GET" && record.route != "auth/signin" &&
          !record.route.starts_with("graphql:")) {
        out.push_back(record.method + " " + record.route);
      }
    }
    return out;
  }

  // Puts the project files back as `files` holds them, removing any other file.
  void restore(const std::map<std::string, std::string>& files) const {
    for (const auto& [path, text] : project_files()) {
      if (!files.contains(path)) std::filesystem::remove(project_.path() / path);
    }
    for (const auto& [path, text] : files) write(path, text);
  }
};

const std::string kAlice = "users/alice@example.com.yaml";
const std::string kCarol = "users/carol@example.com.yaml";
const std::string kGroups = "groups/groups.yaml";
const std::string kOrders =
    "assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/ORDERS (TABLE)/ORDERS (TABLE).yaml";

TEST_F(DamagedEdits, EachSlipIsRefusedBeforeAnythingIsPlannedSentOrWritten) {
  bootstrap();
  const auto bootstrapped = project_files();
  struct Row {
    const char* label;
    std::function<void()> damage;
    std::vector<std::string> command;
    int exit_code;
    std::string first_error_line;  // empty: the command succeeds
    std::string later_line = {};   // a line of the error after the first one
  };
  const std::vector<Row> rows = {
      {"a misspelt key drops no membership",
       [&] { edit(kAlice, "member of:", "member_of:"); },
       {"plan"},
       1,
       "Error: users/alice@example.com.yaml: unknown key `member_of` at line 5 column 1; a user "
       "file may hold `name`, `identifiers` and `member of`; did you mean `member of`?"},
      {"a misspelt key in a policy drops no privilege",
       [&] { edit(kOrders, "    privileges:", "    privilege:"); },
       {"apply", "-n"},
       1,
       "Error: assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/ORDERS (TABLE)/ORDERS (TABLE).yaml: "
       "unknown key `privilege` at line 9 column 5; a policy may hold `description`, `users`, "
       "`groups`, `privileges` and `metadata`; did you mean `privileges`?"},
      {"a misspelt key in an asset file drops no policy",
       [&] { edit(kOrders, "policies:", "policy:"); },
       {"diff"},
       1,
       "Error: assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/ORDERS (TABLE)/ORDERS (TABLE).yaml: "
       "unknown key `policy` at line 6 column 1; an asset file may hold `identifier`, `policies` "
       "and `default policies`; did you mean `policies`?"},
      {"a key without its colon is not YAML",
       [&] { edit(kAlice, "member of:", "member of"); },
       {"plan"},
       1,
       "Error: users/alice@example.com.yaml: could not find expected ':' at line 8 column 1; a "
       "key and its ':' must be on one line: end the key that starts at line 5 column 1 with "
       "':'"},
      {"a tab for indentation",
       [&] { edit(kAlice, "  - sf::ANALYST", "\t- sf::ANALYST"); },
       {"diff"},
       1,
       "Error: users/alice@example.com.yaml: found character that cannot start any token at line "
       "6 column 1; YAML indents with spaces only: replace the tab with spaces"},
      {"a missing field names the file",
       [&] { edit(kCarol, "identifiers:\n  tab: u3\n", ""); },
       {"diff"},
       1,
       "Error: users/carol@example.com.yaml: missing field `identifiers` at line 1 column 1"},
      {"a repeated key",
       [&] { edit(kCarol, "name: carol@example.com\n", "name: carol@example.com\nname: carol\n"); },
       {"diff"},
       1,
       "Error: users/carol@example.com.yaml: duplicate field `name` at line 2 column 1"},
      {"an alias",
       [&] { edit(kAlice, "  sf: ALICE\n  tab: u1\n", "  sf: &id ALICE\n  tab: *id\n"); },
       {"diff"},
       1,
       "Error: users/alice@example.com.yaml: aliases are not allowed here at line 4 column 8; "
       "write the value out in full instead of `*name`"},
      {"groups that are members of each other",
       [&] {
         edit(kGroups, "- name: sf::READER\n", "- name: sf::READER\n  member of: [sf::ANALYST]\n");
       },
       {"plan"},
       1,
       "Error: groups/groups.yaml: the groups form a cycle: `sf::ANALYST` is a member of "
       "`sf::READER`, which is a member of `sf::ANALYST` at line 5 column 15; a group cannot be "
       "a member of itself through other groups; remove one of these `member of` entries"},
      {"a group that is a member of itself",
       [&] {
         edit(kGroups, "- name: sf::READER\n", "- name: sf::READER\n  member of: [sf::READER]\n");
       },
       {"apply", "-n"},
       1,
       "Error: groups/groups.yaml: the group `sf::READER` is a member of itself at line 5 column "
       "15; remove it from its own `member of`"},
      {"a group listed twice",
       [&] { write(kGroups, read(kGroups) + "- name: sf::READER\n  description: readers\n"); },
       {"diff"},
       1,
       "Error: groups/groups.yaml: the group `sf::READER` is listed twice at line 6 column 9; it "
       "is listed first at line 4 column 9; keep one entry for each group"},
      {"a Snowflake group for a Tableau-only user",
       [&] { edit(kCarol, "  - tab::Finance\n", "  - sf::READER\n  - tab::Finance\n"); },
       {"diff"},
       1,
       "Error: invalid user configuration: (1 error)",
       " - invalid group membership in users/carol@example.com.yaml: carol@example.com is a "
       "member of sf::READER but has no identity on the connector sf; add the user's sf name "
       "under `identifiers` (corbel does not create platform users)"},
      {"a Snowflake grant to a Tableau-only user",
       [&] {
         edit(kOrders, "  - groups:\n",
              "  - users: [carol@example.com]\n    privileges: [SELECT]\n  - groups:\n");
       },
       {"plan"},
       1,
       "Error: problem with configuration file: " + kOrders,
       "    cannot set a sf-specific policy for non-sf user carol@example.com: the user has no "
       "identity on the connector sf; add the user's sf name under `identifiers` in their user "
       "file (corbel does not create platform users)"},
      {"an unknown privilege",
       [&] { edit(kOrders, "      - SELECT\n", "      - SELCT\n"); },
       {"plan"},
       1,
       "Error: problem with configuration file: " + kOrders,
       "    unsupported privilege: SELCT; the privileges sf knows on TABLE are `DELETE`, `INSERT`, "
       "`OWNERSHIP`, `REBUILD`, `REFERENCES`, `SELECT`, `TRUNCATE`, `UPDATE`"},
      {"a rename onto a group in use",
       [] {},
       {"rename", "group", "sf::READER", "sf::ANALYST"},
       1,
       "Error: the group `sf::ANALYST` exists already, so renaming `sf::READER` to it would "
       "merge the two; choose a name that no group has"},
      {"a rename of a name that no file holds",
       [] {},
       {"rename", "group", "sf::READERS", "sf::VIEWER"},
       1,
       "Error: no project file names the group `sf::READERS`, so nothing was changed; check the "
       "name (names are compared exactly, case and connector prefix included)"},
      {"a removal of a user that no file holds",
       [] {},
       {"remove", "user", "bob@example.com"},
       1,
       "Error: no project file names the user `bob@example.com`, so nothing was changed; check "
       "the name (names are compared exactly, case and connector prefix included)"},
      {"a byte order mark is read as the file it starts",
       [&] { write(kCarol, "\xef\xbb\xbf" + read(kCarol)); },
       {"diff"},
       0,
       ""},
      {"Windows line ends are read as line ends",
       [&] {
         std::string text;
         for (char c : read(kAlice)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
         write(kAlice, text);
       },
       {"diff"},
       0,
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    restore(bootstrapped);
    row.damage();
    const auto damaged = project_files();
    fake_.reset_records();
    tableau_.reset_records();
    const auto r = run(row.command);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.out << r.err;
    if (row.first_error_line.empty()) {
      EXPECT_EQ(r.err, "");
      EXPECT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
    } else {
      EXPECT_EQ(r.err.substr(0, r.err.find('\n')), row.first_error_line) << r.err;
      if (!row.later_line.empty()) {
        EXPECT_THAT(r.err, HasSubstr("\n" + row.later_line + "\n"));
      }
    }
    EXPECT_THAT(writes_sent(), IsEmpty());
    EXPECT_EQ(project_files(), damaged);
  }
}

// `remove user` takes a user out of the project files only: the closing line says so, `diff`
// names the account that has no file and says that `corbel fetch` writes it, and `fetch` does.
TEST_F(DamagedEdits, RemovingAUserStillOnAPlatformLeavesAProjectThatFetchMends) {
  bootstrap();
  const std::string carol = read(kCarol);
  auto r = run({"remove", "user", "carol@example.com"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out,
            "Removing references to user carol@example.com from your project configuration files\n"
            "Success\n  deleted users/carol@example.com.yaml\n"
            "carol@example.com was removed from the project files only: the user's accounts on "
            "the platforms are not deleted, and `corbel fetch` writes a user file for them again "
            "while they exist\n");
  EXPECT_FALSE(std::filesystem::exists(project_.path() / kCarol));

  r = run({"diff"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("missing configuration for tab user u3; `corbel fetch` writes a "
                               "user file for each platform user that has none"));

  r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(read(kCarol), carol);
  r = run({"diff"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
}

}  // namespace
}  // namespace corbel
