/*
 * Tests how a user or group is renamed or removed across a project's user files, groups file and
 * asset files. The functions under test read the project and return a plan, a list of file
 * changes; the disk changes when apply_file_changes gets that plan, so a test can inspect it,
 * apply it or alter the disk in between. The table tests restore files and graph before each case,
 * because a case may leave its edits behind. Results are mostly compared as a map of the files on
 * disk, which also catches edits to files that should have stayed as they were.
 */
#include "core/config/edit/name_edits.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config/assets/asset_rename.hpp"
#include "core/config/edit/edit_project.hpp"
#include "core/config/files/project_files.hpp"
#include "core/config/users/error_list.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/users_config.hpp"
#include "core/project/paths.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::edit {
namespace {

namespace stdfs = std::filesystem;
using fixtures::EditProject;

// The identifier block as it looks once DB.yaml has been rewritten. The project's own file has it
// on one line below a comment; a rewrite serialises the parsed data, so the comment goes and the
// mapping is spread over lines.
const std::string kDatabase =
    "identifier:\n"
    "  name: DB\n"
    "  asset type: DATABASE\n"
    "  connector: sf\n"
    "  id: db\n";

// The same for S.yaml: the start of the expected text wherever a case changes the schema's default
// policies.
const std::string kReferencedSchemaYaml =
    "identifier:\n"
    "  name: DB/S\n"
    "  asset type: SCHEMA\n"
    "  connector: sf\n"
    "  id: db.s\n";

using Operation = std::function<void(const project::Corbel&, const graph::AccessGraph&)>;

class NameEdits : public EditProject {
 protected:
  // The project's files read back with their own readers and validations, which must pass.
  void expect_project_reads_back(const std::string& label) {
    // The groups come first because the user validation checks memberships against them. The three
    // calls share one block so that groups stays in scope, and an exception from one of them fails
    // the test with the case's label.
    EXPECT_NO_THROW({
      auto groups = users::get_validated_group_config(corbel_, &graph_);
      users::get_validated_user_config(corbel_, graph_, groups);
      assets::read_asset_configs(project::working_directory());
    }) << label;
  }
};

TEST_F(NameEdits, EachOperationEditsUserFilesGroupsFileAndAssetFiles) {
  struct Case {
    std::string name;
    Operation run;
    // Lists just the files that differ afterwards. A file left out must keep its exact text, its
    // leading comment included, so an unneeded rewrite fails the case too.
    std::map<std::string, std::optional<std::string>> changed;  // none: deleted
    // The user validation's finding afterwards; empty: the project reads back and validates.
    std::string finding = {};
  };
  const std::vector<Case> cases = {
      {"rename user",
       [](const auto& corbel, const auto& graph) {
         // The identifier `sf: alice` stays as it is: it is the user's name in the connector, and
         // the graph still knows her by it. Only the project's own name changes, in `name` and in
         // the policy. S.yaml does not name alice and keeps its text.
         apply_file_changes(changes_for_rename_user_references(corbel, graph, "alice", "alicia"));
       },
       {{"users/alice.yaml", "name: alicia\nidentifiers:\n  sf: alice\nmember of:\n  - analysts\n"},
        {"assets/sf/DB.yaml", kDatabase + "policies:\n"
                                          "  - users:\n"
                                          "      - alicia\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"
                                          "  - users:\n"
                                          "      - bob\n"
                                          "    groups:\n"
                                          "      - analysts\n"
                                          "      - sf::ops\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"}}},
      {"remove user",
       [](const auto& corbel, const auto& graph) {
         // Bob's user file is kept with his name and identifiers, and only his memberships go. In
         // DB.yaml his policy also names groups, so it survives without its `users` key. It now
         // comes ahead of alice's policy, though it stood second in the source: the written order
         // depends on the content.
         apply_file_changes(changes_for_remove_user_references(corbel, graph, "bob"));
       },
       {{"users/team/bob.yaml",
         files::to_yaml(
             files::UserYaml{.name = "bob", .identifiers = {{"sf", "bob"}}, .member_of = {}})},
        {"assets/sf/DB.yaml", kDatabase + "policies:\n"
                                          "  - groups:\n"
                                          "      - analysts\n"
                                          "      - sf::ops\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"
                                          "  - users:\n"
                                          "      - alice\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"},
        {"assets/sf/DB/S.yaml", kReferencedSchemaYaml + "default policies:\n"
                                                        "  - path: \"*\"\n"
                                                        "    target type: TABLE\n"
                                                        "    groups:\n"
                                                        "      - analysts\n"
                                                        "    privileges:\n"
                                                        "      - SELECT\n"}}},
      {"rename group",
       [](const auto& corbel, const auto& graph) {
         // This reaches all four places that hold a group name: memberships in user files, the
         // group's own entry with the memberships of other groups, policies and default policies.
         // The written names are sorted, so admins moves ahead of analytics in groups.yaml, and
         // bob's [analysts, admins] becomes admins, analytics.
         apply_file_changes(
             changes_for_rename_group_references(corbel, graph, "analysts", "analytics"));
       },
       {{"users/alice.yaml", "name: alice\nidentifiers:\n  sf: alice\nmember of:\n  - analytics\n"},
        {"users/team/bob.yaml",
         "name: bob\nidentifiers:\n  sf: bob\nmember of:\n  - admins\n  - analytics\n"},
        {"groups/groups.yaml",
         "- name: admins\n  member of:\n    - analytics\n- name: analytics\n- name: sf::ops\n"
         "  member of:\n    - admins\n"},
        {"assets/sf/DB.yaml", kDatabase + "policies:\n"
                                          "  - users:\n"
                                          "      - alice\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"
                                          "  - users:\n"
                                          "      - bob\n"
                                          "    groups:\n"
                                          "      - analytics\n"
                                          "      - sf::ops\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"},
        {"assets/sf/DB/S.yaml", kReferencedSchemaYaml + "default policies:\n"
                                                        "  - path: \"*\"\n"
                                                        "    target type: TABLE\n"
                                                        "    users:\n"
                                                        "      - bob\n"
                                                        "    groups:\n"
                                                        "      - analytics\n"
                                                        "    privileges:\n"
                                                        "      - SELECT\n"}}},
      {"remove group",
       [](const auto& corbel, const auto& graph) {
         // The group's own entry goes, and so does each reference to it. Admins belonged to
         // analysts alone, so its `member of` key disappears, while bob keeps admins. No policy
         // becomes empty: the one in DB.yaml still has bob and sf::ops, the default policy still
         // has bob.
         apply_file_changes(changes_for_remove_group_references(corbel, graph, "analysts"));
       },
       {{"users/alice.yaml",
         files::to_yaml(
             files::UserYaml{.name = "alice", .identifiers = {{"sf", "alice"}}, .member_of = {}})},
        {"users/team/bob.yaml", "name: bob\nidentifiers:\n  sf: bob\nmember of:\n  - admins\n"},
        {"groups/groups.yaml", "- name: admins\n- name: sf::ops\n  member of:\n    - admins\n"},
        {"assets/sf/DB.yaml", kDatabase + "policies:\n"
                                          "  - users:\n"
                                          "      - alice\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"
                                          "  - users:\n"
                                          "      - bob\n"
                                          "    groups:\n"
                                          "      - sf::ops\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"},
        {"assets/sf/DB/S.yaml", kReferencedSchemaYaml + "default policies:\n"
                                                        "  - path: \"*\"\n"
                                                        "    target type: TABLE\n"
                                                        "    users:\n"
                                                        "      - bob\n"
                                                        "    privileges:\n"
                                                        "      - SELECT\n"}}},
      {"rename of a connector-specific group",
       [](const auto& corbel, const auto& graph) {
         // The prefix is part of the name, so old and new name are both given with `sf::`. No user
         // file and no default policy names sf::ops, which leaves two files to change. The
         // membership in admins moves along with the renamed entry.
         apply_file_changes(
             changes_for_rename_group_references(corbel, graph, "sf::ops", "sf::operations"));
       },
       {{"groups/groups.yaml",
         "- name: admins\n  member of:\n    - analysts\n- name: analysts\n"
         "- name: sf::operations\n  member of:\n    - admins\n"},
        {"assets/sf/DB.yaml", kDatabase + "policies:\n"
                                          "  - users:\n"
                                          "      - alice\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"
                                          "  - users:\n"
                                          "      - bob\n"
                                          "    groups:\n"
                                          "      - analysts\n"
                                          "      - sf::operations\n"
                                          "    privileges:\n"
                                          "      - USAGE\n"}}},
  };
  for (const auto& c : cases) {
    reset_project();
    // Must be taken before the run: it reads the files now on disk and lays the case's changes
    // over them. Taken afterwards, it would include the very edits it is meant to check.
    const auto expected = files_on_disk_with(c.changed);
    c.run(corbel_, graph_);
    EXPECT_EQ(files_on_disk(), expected) << c.name;
    if (c.finding.empty()) {
      // Matching text is not enough, as the result must also pass the project's own validation. A
      // user file that still named a renamed group, for example, would be reported here as naming
      // an unknown one.
      expect_project_reads_back(c.name);
    } else {
      EXPECT_EQ(test::error_messages([&] {
                  users::get_validated_user_config(
                      corbel_, graph_, users::get_validated_group_config(corbel_, &graph_));
                }),
                (std::vector<std::string>{"invalid user configuration: (1 error)\n" +
                                          users::format_error_list({c.finding})}))
          << c.name;
    }
  }
}

TEST_F(NameEdits, RemovingAUserWithoutAUserFileStillEditsTheAssetFiles) {
  // Dave appears in this policy and nowhere else, neither in a user file nor in the graph. One
  // mention in an asset file is enough for the name to count as found.
  write("assets/tab/P.yaml",
        "identifier: {name: P, asset type: PROJECT, connector: tab, id: p}\n"
        "policies:\n  - users: [carol, dave]\n    privileges: [READ]\n");
  // Taken after the write above, so the map holds the new P.yaml, and just that entry is replaced
  // by the expected text.
  auto expected = files_on_disk();
  expected["assets/tab/P.yaml"] =
      "identifier:\n  name: P\n  asset type: PROJECT\n  connector: tab\n  id: p\n"
      "policies:\n  - users:\n      - carol\n    privileges:\n      - READ\n";
  apply_file_changes(changes_for_remove_user_references(corbel_, graph_, "dave"));
  EXPECT_EQ(files_on_disk(), expected);
}

TEST_F(NameEdits, ARenamedGroupIsStillResolvedByTheValidations) {
  // Admins is linked in both directions: it belongs to analysts, and sf::ops and bob belong to it.
  // Changing the entry alone would leave bob's file with a membership that the user validation
  // rejects.
  apply_file_changes(
      changes_for_rename_group_references(corbel_, graph_, "admins", "administrators"));
  const auto groups = users::get_validated_group_config(corbel_, &graph_);
  EXPECT_EQ(users::config_group_names(groups),
            (std::unordered_set<std::string>{"administrators", "analysts", "sf::ops"}));
  const auto user_files = users::get_validated_user_config(corbel_, graph_, groups);
  // The result is keyed by the path of the user file, and memberships are a set, so their order in
  // the file plays no part.
  EXPECT_EQ(user_files.at("users/team/bob.yaml").member_of,
            (std::set<std::string>{"administrators", "analysts"}));
}

TEST_F(NameEdits, PlansListUserFilesThenTheGroupsFileThenAssetFiles) {
  const auto before = files_on_disk();
  std::vector<std::string> order;
  for (const auto& change :
       changes_for_rename_group_references(corbel_, graph_, "analysts", "analytics")) {
    order.push_back(change.path.string());
  }
  // Paths are compared part by part: after assets/sf, "DB" is a prefix of "DB.yaml" and sorts
  // first. A plain string comparison would give the opposite order, since '.' (46) is smaller than
  // '/' (47).
  EXPECT_EQ(order, (std::vector<std::string>{"users/alice.yaml", "users/team/bob.yaml",
                                             "groups/groups.yaml", "assets/sf/DB/S.yaml",
                                             "assets/sf/DB.yaml"}));
  order.clear();
  for (const auto& change : changes_for_remove_user_references(corbel_, graph_, "bob")) {
    // The mark tells a deletion from a rewrite. Bob's user file is expected without it, so
    // removing the user rewrites that file rather than deleting it.
    order.push_back(change.path.string() + (change.content ? "" : " (deleted)"));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"users/team/bob.yaml", "assets/sf/DB/S.yaml",
                                             "assets/sf/DB.yaml"}));
  // The refusal comes from making the plan and not from applying it, so a caller has no list to
  // apply for a name that matches nothing.
  EXPECT_THROW(changes_for_rename_user_references(corbel_, graph_, "nobody", "x"), Error);
  EXPECT_THROW(changes_for_remove_group_references(corbel_, graph_, "nobody"), Error);
  // Four plans were asked for and none applied, so the disk must be exactly as it was at the
  // start.
  EXPECT_EQ(files_on_disk(), before);
}

// A name that no file holds is most likely a typo, and a rename onto a name in use would merge two
// users or two groups: both are refused, naming the name, and no file changes.
TEST_F(NameEdits, NamesThatMatchNothingAndNamesInUseAreRefused) {
  struct Case {
    std::string name;
    std::function<void(const project::Corbel&, const graph::AccessGraph&)> run;
    std::string message;
  };
  // The common end of the four messages about a name that is not found; each case puts its own
  // start, with the kind and the name, in front.
  const std::string nothing =
      ", so nothing was changed; check the name (names are compared exactly, case and connector "
      "prefix included)";
  const std::vector<Case> cases = {
      {"rename of a user no file mentions",
       [](const auto& corbel, const auto& graph) {
         apply_file_changes(changes_for_rename_user_references(corbel, graph, "dave", "david"));
       },
       "no project file names the user `dave`" + nothing},
      {"remove of a user no file mentions",
       [](const auto& corbel, const auto& graph) {
         apply_file_changes(changes_for_remove_user_references(corbel, graph, "dave"));
       },
       "no project file names the user `dave`" + nothing},
      {"rename of a group no file mentions",
       [](const auto& corbel, const auto& graph) {
         // The project has sf::ops but no plain `ops`. The two are different names, so this must
         // not match the connector's group.
         apply_file_changes(changes_for_rename_group_references(corbel, graph, "ops", "x"));
       },
       "no project file names the group `ops`" + nothing},
      {"remove of a group no file mentions",
       [](const auto& corbel, const auto& graph) {
         apply_file_changes(changes_for_remove_group_references(corbel, graph, "nobody"));
       },
       "no project file names the group `nobody`" + nothing},
      {"rename of a group onto another group",
       [](const auto& corbel, const auto& graph) {
         // Both groups exist here, so the old name is fine and the new one is the sole ground for
         // refusal. The user case below does the same with alice and bob.
         apply_file_changes(
             changes_for_rename_group_references(corbel, graph, "admins", "analysts"));
       },
       "the group `analysts` exists already, so renaming `admins` to it would merge the two; "
       "choose a name that no group has"},
      {"rename of a user onto another user",
       [](const auto& corbel, const auto& graph) {
         apply_file_changes(changes_for_rename_user_references(corbel, graph, "alice", "bob"));
       },
       "the user `bob` exists already, so renaming `alice` to it would merge the two; choose a "
       "name that no user has"},
  };
  for (const auto& c : cases) {
    reset_project();
    const auto before = files_on_disk();
    EXPECT_EQ(test::error_messages([&] { c.run(corbel_, graph_); }),
              std::vector<std::string>{c.message})
        << c.name;
    // Checked along with the message, so that a refusal which came after some files were already
    // written would still fail.
    EXPECT_EQ(files_on_disk(), before) << c.name;
  }
}

// Everything is read, checked and serialised before the first write, so a failing check anywhere
// leaves every file as it was, the user files included.
TEST_F(NameEdits, AFailureBeforeTheWritesChangesNoFile) {
  struct Setup {
    std::string name;
    std::function<void()> make;
    std::vector<std::string> messages;
  };
  // Each setup breaks one kind of file: user, groups or asset. The broken user and asset files
  // name neither bob nor analysts, yet every operation must fail, so the whole project is checked
  // and not just the files to be edited. The asset case expects two messages, the outer error and
  // its cause; column 13 is where the mapping opens after `identifier: `.
  const std::vector<Setup> setups = {
      {"a user file naming an unknown group",
       [&] {
         // The position in the message points at the name itself: `member of: [` takes 12
         // characters of the third line, so x stands in column 13.
         write("users/carol.yml", "name: carol\nidentifiers: {tab: carol}\nmember of: [x]\n");
       },
       {"invalid user configuration: (1 error)\n" +
        users::format_error_list({"invalid group name in users/carol.yml: group config doesn't "
                                  "specify a group called \"x\" at line 3 column 13"})}},
      {"an invalid groups file",
       [&] {
         // The project has the connectors sf and tab, so `x` is unknown. The three groups that the
         // user files and groups refer to are still listed, which leaves the connector as the one
         // error.
         write("groups/groups.yaml",
               "- name: sf::a\n  identifiers: {x: y}\n- name: analysts\n- name: admins\n- name: "
               "sf::ops\n");
       },
       {"configuration is invalid:\n" +
        users::format_error_list({"configuration refers to a connector called `x`, but there is "
                                  "no connector with that name in the project"})}},
      {"an asset file that does not parse",
       [&] { write("assets/tab/Q.yaml", "identifier: {name: Q, connector: tab}\n"); },
       {"problem parsing assets/tab/Q.yaml", "missing field `id` at line 1 column 13"}},
  };
  // Each of these works on the intact project and would edit bob's user file, which comes early in
  // a plan. If writing began before the asset files were read, that file would show it.
  const std::vector<std::pair<std::string, Operation>> operations = {
      {"rename user",
       [](const auto& corbel, const auto& graph) {
         apply_file_changes(changes_for_rename_user_references(corbel, graph, "bob", "robert"));
       }},
      {"remove user",
       [](const auto& corbel, const auto& graph) {
         apply_file_changes(changes_for_remove_user_references(corbel, graph, "bob"));
       }},
      {"rename group",
       [](const auto& corbel, const auto& graph) {
         apply_file_changes(
             changes_for_rename_group_references(corbel, graph, "analysts", "analytics"));
       }},
      {"remove group",
       [](const auto& corbel, const auto& graph) {
         apply_file_changes(changes_for_remove_group_references(corbel, graph, "analysts"));
       }},
  };
  for (const auto& setup : setups) {
    for (const auto& [operation, run] : operations) {
      reset_project();
      // Runs after the reset, which would undo it, and before the snapshot, so the broken file
      // counts as part of the state to be kept.
      setup.make();
      const auto before = files_on_disk();
      // The expected messages belong to the setup and not to the operation: the four operations
      // must report the same broken file in the same words.
      EXPECT_EQ(test::error_messages([&] { run(corbel_, graph_); }), setup.messages)
          << setup.name << ", " << operation;
      EXPECT_EQ(files_on_disk(), before) << setup.name << ", " << operation;
    }
  }
}

// A write that fails part-way: the files before it hold their new text, the failing one and
// those after it their old one.
TEST_F(NameEdits, AFailedWriteLeavesEarlierFilesWrittenAndLaterOnesOld) {
  // Made while the project is intact, because planning reads the asset files and would meet the
  // directory that is put in place below.
  const FileChanges plan =
      changes_for_rename_group_references(corbel_, graph_, "analysts", "analytics");
  // The five are two user files, the groups file, the schema and the database. The schema is
  // fourth, so the failure must leave three files written and one old.
  ASSERT_EQ(plan.size(), 5u);
  // Files are written in path order, a directory's files before a file named like it: the
  // schema's asset file comes before the database's. It turns into a directory between the plan
  // and the writes.
  stdfs::remove("assets/sf/DB/S.yaml");
  // The file had to be removed first, since a directory cannot be created under a name that a file
  // holds.
  stdfs::create_directories("assets/sf/DB/S.yaml");

  EXPECT_EQ(test::error_messages([&] { apply_file_changes(plan); }),
            (std::vector<std::string>{"Is a directory (os error 21)"}));

  for (const auto& change : plan) {
    const std::string path = change.path.string();
    if (path == "assets/sf/DB/S.yaml") {
      EXPECT_TRUE(stdfs::is_directory(path));
      // The directory must also stay empty: the failed write may leave nothing inside it.
      EXPECT_TRUE(stdfs::is_empty(path));
    } else if (path == "assets/sf/DB.yaml") {
      // The database comes after the failure, so it is compared with the fixture's original text;
      // change.content holds the new text that was not written.
      EXPECT_EQ(read(path), fixtures::project_files().at(path));
    } else {
      // These are the three files before the failure. A rename rewrites them, so content holds a
      // text here and can be dereferenced.
      EXPECT_EQ(read(path), *change.content) << path;
    }
  }
}

}  // namespace
}  // namespace corbel::core::config::edit
