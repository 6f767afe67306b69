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
#include <sstream>
#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/three_connector_project.hpp"

namespace corbel {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Drives the built binary over a project bootstrapped from fake Snowflake and Tableau platforms,
// to see how it answers edited project files. One test walks a table of edits: each row starts
// from the same snapshot of files, changes it, runs one command and compares the exit status and
// texts, then checks that no write reached a fake and that the files stayed as the row left them.
// The other test follows the removal of one user through plan, apply and repeated fetches. Both
// need `bootstrap()` first, and both clear the fakes' records just before the command whose
// traffic they judge.
constexpr const char* kDamagedEditsSecret = "pat-secret-damaged";

// Snowflake as in SnowflakeProject (ALICE in ANALYST, which holds READER); Tableau "tab" with
// alice (u1) and carol (u3), who has no Snowflake account, both in the group Finance; alice leads
// the project Sales (p1), which holds the project Reports (p2) and the workbook Rev (w1). Finance
// may read Rev, and Sales gives Finance read on the workbooks published to it.
class DamagedEdits : public test::ThreeConnectorProject {
 protected:
  void SetUp() override {
    test::ThreeConnectorProject::SetUp();
    // The fake accepts the same constant that goes to `write_snowflake_and_tableau` below. If the
    // two differed, sign-in would fail and no fetch would get through.
    tableau_.accept_token("ci", kDamagedEditsSecret);
    {
      // The handle to the site lives only to the end of this inner block, so it is gone before the
      // project is written and the binary runs.
      auto site = tableau_.site();
      site->users = {test::tableau_user_item("u1", "alice", "Viewer"),
                     test::tableau_user_item("u3", "carol", "Viewer")};
      site->groups = {test::tableau_group_item("g1", "Finance")};
      // Ids tie the lists together, not names: `g1` is Finance, `u1` alice and `u3` carol. The
      // removal test later expects exactly `u3` to be left here.
      site->group_members = {{"g1", {"u1", "u3"}}};
      site->projects = {test::tableau_project_item("p1", "Sales"),
                        test::tableau_project_item("p2", "Reports", "p1")};
      auto workbook = test::tableau_workbook_item("w1", "Rev", "p1");
      // Carol owns Rev, so alice's access on Tableau comes down to her place in Finance and her
      // leader entry on `p1`. The revocations counted in the removal test rest on that.
      workbook["owner"]["luid"] = "u3";
      site->workbooks = {workbook};
      // The keys of the two permission maps run in opposite order: here it is the kind and then
      // the id (`workbooks/w1`), while the default permissions below take the project id and then
      // the kind they apply to (`p1/workbooks`).
      site->permissions = {{"workbooks/w1", nlohmann::json::array({test::tableau_grantee_entry(
                                                "group", "g1", {{"Read", "Allow"}})})},
                           {"projects/p1", nlohmann::json::array({test::tableau_grantee_entry(
                                               "user", "u1", {{"ProjectLeader", "Allow"}})})}};
      site->default_permissions = {
          {"p1/workbooks", nlohmann::json::array(
                               {test::tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})})}};
    }
    write_snowflake_and_tableau(kDamagedEditsSecret);
  }

  // `SSL_CERT_FILE` points the binary at the fake's own certificate bundle, which its HTTPS
  // connections need. `NO_COLOR` keeps escape codes out of the output, because the rows compare
  // whole lines of it exactly.
  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }

  // This returns void because the ASSERT macros need that; a failed one leaves this helper only,
  // not the test that called it.
  void bootstrap() {
    auto r = run({"fetch"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    r = run({"bootstrap", "-n"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    // A diff without drift proves that the starting point is clean, so any drift or change a test
    // sees afterwards comes from its own edit.
    r = run({"diff"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    ASSERT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
  }

  // Every file of the project outside .data, by relative path.
  std::map<std::string, std::string> project_files() const {
    // Paths map to whole contents, so one `==` between two snapshots finds added, removed and
    // altered files alike. Empty directories do not show in it.
    std::map<std::string, std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(project_.path())) {
      if (!entry.is_regular_file()) continue;
      const auto relative = std::filesystem::relative(entry.path(), project_.path()).string();
      // The path is relative to the project, so this matches only the `.data` directory at its
      // root; a file such as `sub/.data/x` would be kept.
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
      // Reads are listed and everything else counts as a write, so a new kind of statement fails
      // the tests instead of passing unseen. The match is case-sensitive: `select` and `SELECT`
      // are both known as reads, but `use` in small letters would be reported.
      if (!s.starts_with("SHOW") && !s.starts_with("SELECT") && !s.starts_with("select") &&
          !s.starts_with("show") && !s.starts_with("USE") && !s.starts_with("DESC")) {
        out.push_back(s);
      }
    }
    for (const auto& record : tableau_.requests()) {
      // The method alone cannot tell a read here: signing in and GraphQL queries are not sent as
      // GET, so they are let through by route. Anything else that is not a GET is reported, for
      // example as `DELETE groups/g1/users/u1`.
      if (record.method != "GET" && record.route != "auth/signin" &&
          !record.route.starts_with("graphql:")) {
        out.push_back(record.method + " " + record.route);
      }
    }
    return out;
  }

  // Puts the project files back as `files` holds them, removing any other file.
  void restore(const std::map<std::string, std::string>& files) const {
    // Files that a row added go first, then every snapshot file is written again, which also
    // brings back those a row deleted, even the whole `assets` tree. The loop runs over a finished
    // map, so removing files does not disturb a directory walk. `.data` is not part of the
    // snapshot and stays as the last command left it.
    for (const auto& [path, text] : project_files()) {
      if (!files.contains(path)) std::filesystem::remove(project_.path() / path);
    }
    for (const auto& [path, text] : files) write(path, text);
  }
};

// These paths serve both to edit the files and as parts of expected messages, so they must match
// exactly what bootstrap writes, including the asset type in brackets.
const std::string kAlice = "users/alice@example.com.yaml";
const std::string kCarol = "users/carol@example.com.yaml";
const std::string kGroups = "groups/groups.yaml";
const std::string kOrders =
    "assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/ORDERS (TABLE)/ORDERS (TABLE).yaml";
const std::string kSales = "assets/tab/Sales (project)/Sales (project).yaml";
const std::string kReports = "assets/tab/Sales (project)/Reports (project)/Reports (project).yaml";
const std::string kRev = "assets/tab/Sales (project)/Rev (workbook)/Rev (workbook).yaml";

// The text of `file` with every policy entry that gives no privileges (`privileges: ~`) left out.
std::string without_empty_entries(const std::string& text) {
  std::string out;
  std::string entry;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const bool starts_entry = line.starts_with("  - ");
    // Deeper list items such as `      - AllowRead` also begin with four spaces, so they continue
    // the item. Without the check for an empty `entry`, an indented line outside any item would be
    // taken for the start of one.
    const bool in_entry = line.starts_with("    ") && !entry.empty();
    if (in_entry) {
      entry += line + "\n";
      continue;
    }
    if (!entry.empty() && entry.find("privileges: ~") == std::string::npos) out += entry;
    entry.clear();
    if (starts_entry) {
      entry = line + "\n";
    } else {
      out += line + "\n";
    }
  }
  // No line follows the last item to trigger the decision above, so it is made once more here;
  // otherwise a text that ends inside an item would lose that item.
  if (!entry.empty() && entry.find("privileges: ~") == std::string::npos) out += entry;
  return out;
}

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
    // For a command that succeeds with changes: texts its output holds and texts it must not.
    std::vector<std::string> shown = {};
    std::vector<std::string> not_shown = {};
  };
  const std::string site = "https://" + tableau_.server_name() + "/api/3.16/sites/site-1/";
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
         // Here the cycle has a length of one, and the row expects wording of its own rather than
         // the chain that the row before spells out.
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
         // Carol's file has a `tab` identifier only, so a grant on a Snowflake table has no
         // account to go to. The policy is put in front of the existing one, which stays intact,
         // so the new entry is the only thing to refuse.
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
       "    unsupported privilege: SELCT at line 10 column 9; the privileges sf knows on TABLE are "
       "`APPLYBUDGET`, `DELETE`, `EVOLVE SCHEMA`, `INSERT`, `OWNERSHIP`, `REBUILD`, `REFERENCES`, "
       "`SELECT`, `TRUNCATE`, `UPDATE`"},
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
      {"a missing assets directory revokes nothing",
       [&] { std::filesystem::remove_all(project_.path() / "assets"); },
       {"plan"},
       1,
       "Error: missing configuration for 6 assets of the last fetch; `corbel fetch` writes the "
       "files of the assets that have none, with the access they hold now (to take access away, "
       "edit an asset's file: an empty `policies` list grants nothing)",
       " - and 1 more"},
      {"a missing asset file revokes nothing",
       [&] { std::filesystem::remove(project_.path() / kOrders); },
       {"apply", "-n"},
       1,
       "Error: missing configuration for 1 asset of the last fetch; `corbel fetch` writes the "
       "files of the assets that have none, with the access they hold now (to take access away, "
       "edit an asset's file: an empty `policies` list grants nothing)",
       " - missing configuration for asset sf::SALES/PUBLIC/ORDERS (TABLE): no file at " + kOrders},
      {"a policy split by a wrong indent",
       [&] { edit(kOrders, "    privileges:", "  - privileges:"); },
       {"plan"},
       1,
       "Error: " + kOrders +
           ": a policy with `groups` but no `privileges` at line 7 column 5; write its "
           "`privileges` in the same item, indented like `groups` (`privileges: ~` gives none)"},
      {"an entry that gives no privileges grants nothing when it goes",
       [&] {
         // Items that give nothing are taken out of three files at once. Since they carry no
         // access, the diff must still end without drift.
         for (const auto& file : {kReports, kRev, kSales}) {
           write(file, without_empty_entries(read(file)));
         }
       },
       {"diff"},
       0,
       ""},
      {"removing a project's default leaves the workbooks' own permissions",
       [&] {
         // The item removed is the default for workbooks in Sales. `AllowRead` for `tab::Finance`
         // turns into one request that ends in `groups/g1/Read/Allow`; Rev's own Read for the same
         // group is a separate permission, so `workbooks/w1` must not appear in the plan.
         edit(kSales,
              "  - path: /**\n    target type: workbook\n    connector-managed: true\n    groups:\n"
              "      - tab::Finance\n    privileges:\n      - AllowRead\n",
              "");
       },
       {"plan"},
       0,
       "",
       "",
       {"DELETE " + site + "projects/p1/default-permissions/workbooks/groups/g1/Read/Allow"},
       {"workbooks/w1"}},
      {"a group that differs from a role only in case",
       [&] {
         write(kGroups, read(kGroups) + "- name: sf::analyst\n  member of: [sf::READER]\n");
         // With alice moved to the new group the files agree with each other, so her membership
         // names a listed group and the refusal has to come from comparing names without case. The
         // next row makes this edit alone and gets the error for an unlisted group instead.
         edit(kAlice, "  - sf::ANALYST\n", "  - sf::analyst\n");
       },
       {"plan"},
       1,
       "Error: configuration is invalid:",
       " - groups/groups.yaml: the group `sf::analyst` at line 6 column 9 equals the group "
       "`sf::ANALYST` but for case; did you mean `sf::ANALYST`? (names are compared exactly: this "
       "would be a new group beside it)"},
      {"a user's group that differs from a role only in case",
       [&] { edit(kAlice, "  - sf::ANALYST\n", "  - sf::analyst\n"); },
       {"diff"},
       1,
       "Error: invalid user configuration: (1 error)",
       " - invalid group name in users/alice@example.com.yaml: group config doesn't specify a "
       "group called \"sf::analyst\" at line 6 column 5; did you mean `sf::ANALYST`?"},
      {"a missing groups file",
       [&] { std::filesystem::remove(project_.path() / kGroups); },
       {"plan"},
       1,
       "Error: groups/groups.yaml: the groups file is missing; it lists every group of the "
       "project: restore it (from version control), or run `corbel bootstrap --overwrite` to "
       "write every project file again from the last fetch"},
      {"an asset file for a table that does not exist",
       [&] {
         write("assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/REFUNDS (TABLE)/REFUNDS (TABLE).yaml",
               "identifier:\n  name: SALES/PUBLIC/REFUNDS\n  asset type: TABLE\n  connector: sf\n"
               "  id: 5a0c8f44-8c2f-4a43-9e47-6c1f0e0b7d21\npolicies:\n  - groups: [sf::READER]\n"
               "    privileges: [SELECT]\n");
       },
       {"plan"},
       1,
       "Error: assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/REFUNDS (TABLE)/REFUNDS (TABLE).yaml: "
       "no asset `sf::SALES/PUBLIC/REFUNDS` (TABLE) in the last fetch at line 2 column 9; check "
       "the identifier's `name`, `asset type` and `connector` (the names are compared exactly), "
       "or run `corbel fetch` if the asset is new, which writes its file"},
      {"an asset file for a table that does not exist outlives the fetch of an apply",
       [&] {
         // This is the same file as in the row before, but `apply` without `-n` fetches first.
         // Progress is therefore the first line on standard error and the refusal comes later,
         // which is why it is given as `later_line`. The comparison of files after the run shows
         // that the fetch did not delete the file.
         write("assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/REFUNDS (TABLE)/REFUNDS (TABLE).yaml",
               "identifier:\n  name: SALES/PUBLIC/REFUNDS\n  asset type: TABLE\n  connector: sf\n"
               "  id: 5a0c8f44-8c2f-4a43-9e47-6c1f0e0b7d21\npolicies:\n  - groups: [sf::READER]\n"
               "    privileges: [SELECT]\n");
       },
       {"apply"},
       1,
       "Fetching sf data",
       "Error: assets/sf/SALES (DATABASE)/PUBLIC (SCHEMA)/REFUNDS (TABLE)/REFUNDS (TABLE).yaml: "
       "no asset `sf::SALES/PUBLIC/REFUNDS` (TABLE) in the last fetch at line 2 column 9; check "
       "the identifier's `name`, `asset type` and `connector` (the names are compared exactly), "
       "or run `corbel fetch` if the asset is new, which writes its file"},
      {"a file saved as UTF-16 by a Windows editor",
       [&] {
         // The bytes FF FE mark little-endian UTF-16, in which the low byte of each unit comes
         // first.
         std::string wide = "\xFF\xFE";
         // For ASCII text, a zero byte after each character is its UTF-16 form: `n` becomes 6E 00.
         // The braces matter, since `std::string(c, '\0')` would mean `c` copies of a zero byte.
         for (char c : read(kCarol)) wide += std::string{c, '\0'};
         write(kCarol, wide);
       },
       {"plan"},
       1,
       "Error: users/carol@example.com.yaml: the file is UTF-16 text, not UTF-8 at line 1 column "
       "1; save it in the UTF-8 encoding (corbel reads YAML files in UTF-8 only)"},
      {"a byte order mark is read as the file it starts",
       [&] { write(kCarol, "\xef\xbb\xbf" + read(kCarol)); },
       {"diff"},
       0,
       ""},
      {"Windows line ends are read as line ends",
       [&] {
         std::string text;
         // Both branches must be strings because the replacement is two characters long. If the
         // carriage return were kept as content, `tab: u1` would be read as another value than
         // `u1` and the diff would show drift.
         for (char c : read(kAlice)) text += c == '\n' ? std::string("\r\n") : std::string(1, c);
         write(kAlice, text);
       },
       {"diff"},
       0,
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // Going back to the snapshot first keeps rows independent: an edit left by one row would
    // change the error or the positions of the next.
    restore(bootstrapped);
    row.damage();
    // The snapshot is taken after the damage, because a command must leave the user's edit as
    // typed. Comparing with `bootstrapped` would fail for every row that alters a file.
    const auto damaged = project_files();
    fake_.reset_records();
    tableau_.reset_records();
    const auto r = run(row.command);
    EXPECT_EQ(r.exit_code, row.exit_code) << r.out << r.err;
    // Log lines share standard error with the messages. They are taken out so that the first line
    // left is the message itself, and so that a command that succeeds can be held to saying
    // nothing.
    const std::string said = test::without_log_lines(r.err);
    if (row.first_error_line.empty()) {
      EXPECT_EQ(said, "") << r.err;
      // A successful row with no `shown` texts is held to reporting no drift. A row that expects
      // changes must fill `shown`, or this check applies to it as well.
      if (row.shown.empty()) {
        EXPECT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
      }
      for (const auto& text : row.shown) EXPECT_THAT(r.out, HasSubstr(text));
      for (const auto& text : row.not_shown) EXPECT_THAT(r.out, Not(HasSubstr(text)));
    } else {
      // The whole first line must be equal, not just contained. When the text has no line end,
      // `find` gives `npos` and `substr` takes all of it.
      EXPECT_EQ(said.substr(0, said.find('\n')), row.first_error_line) << r.err;
      if (!row.later_line.empty()) {
        // A line end on each side makes this match a full line, leading spaces included, and keeps
        // it from matching the first one.
        EXPECT_THAT(said, HasSubstr("\n" + row.later_line + "\n"));
      }
    }
    // This holds for the rows that succeed too, since they run only `plan` or `diff`.
    EXPECT_THAT(writes_sent(), IsEmpty());
    EXPECT_EQ(project_files(), damaged);
  }
}

// Leaving the company: `remove user` takes alice out of every group and grant of the files and
// keeps her file with her accounts, so `plan` revokes each membership and grant once on both
// platforms; `apply` (with the fetch it makes first) converges, the accounts stay, and later
// fetches bring none of the access back.
TEST_F(DamagedEdits, RemovingAUserRevokesEverythingOnceAndStaysRemoved) {
  bootstrap();
  auto r = run({"remove", "user", "alice@example.com"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // Only two files change: alice's memberships in `sf::ANALYST` and `tab::Finance` stand in her
  // own file, and her one direct grant, project leader, stands in the file of Sales. The groups
  // file does not name her, so it is not listed.
  EXPECT_EQ(r.out,
            "Removing references to user alice@example.com from your project configuration files\n"
            "Success\n  changed users/alice@example.com.yaml\n  changed " +
                kSales +
                "\nalice@example.com was removed from the project's groups and grants: `corbel "
                "plan` shows the revocation of each of them on every connector; the user's "
                "accounts on the platforms are not deleted, and the user file keeps them, with no "
                "groups, while they exist\n");
  // This text is kept to compare with after `apply` and after each fetch. The empty list is
  // written out as `member of: []`, and both identifiers remain.
  const std::string alice = read(kAlice);
  EXPECT_EQ(alice,
            "name: alice@example.com\nidentifiers:\n  sf: ALICE\n  tab: u1\nmember of: []\n");

  fake_.reset_records();
  tableau_.reset_records();
  r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string site = "https://" + tableau_.server_name() + "/api/3.16/sites/site-1/";
  // The lambda holds `r` by reference, so it counts in whatever the last command printed. It must
  // be used before `r` is assigned again by `apply`.
  const auto count = [&](const std::string& text) {
    std::size_t n = 0;
    for (auto at = r.out.find(text); at != std::string::npos; at = r.out.find(text, at + 1)) ++n;
    return n;
  };
  // These three are all of her access: the role, the group and the leader entry. READER needs no
  // revocation of its own, as she held it only through ANALYST. Counting, rather than searching,
  // also catches a revocation that is planned twice.
  EXPECT_EQ(count("REVOKE ROLE \"ANALYST\" FROM USER \"ALICE\""), 1u) << r.out;
  EXPECT_EQ(count("DELETE " + site + "groups/g1/users/u1"), 1u) << r.out;
  EXPECT_EQ(count("DELETE " + site + "projects/p1/permissions/users/u1/ProjectLeader/Allow"), 1u)
      << r.out;
  EXPECT_THAT(writes_sent(), IsEmpty());

  r = run({"apply"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("0 failed requests")) << r.out;
  EXPECT_THAT(r.out, HasSubstr("0 failed queries")) << r.out;
  // The fetch inside `apply` ran while the platforms still gave alice her access, so this shows
  // that it did not write that access back into her file.
  EXPECT_EQ(read(kAlice), alice);

  // The accounts stay, without the access.
  const auto account = fake_.account();
  EXPECT_EQ(account.users.size(), 1u);
  // What is left is READER granted to the role ANALYST; the grant of ANALYST to ALICE is gone, and
  // nothing else was taken along.
  EXPECT_EQ(account.role_grants,
            (std::vector<test::FakeAccount::RoleGrant>{{"READER", "ROLE", "ANALYST"}}));
  EXPECT_EQ(tableau_.site()->users.size(), 2u);
  EXPECT_EQ(tableau_.site()->group_members.at("g1"), std::vector<std::string>{"u3"});

  // The second round starts from what the first fetch stored, so it would show access that returns
  // only by way of an earlier fetch's result.
  for (int i = 0; i < 2; ++i) {
    r = run({"fetch"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_EQ(read(kAlice), alice);
    r = run({"diff"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
  }
}

}  // namespace
}  // namespace corbel
