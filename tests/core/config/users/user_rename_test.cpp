/*
 * Runs the planning functions for renaming and removing users and groups against a small project
 * on disk and checks the file changes they return. A plan is a value: the user-file functions give
 * a list of changes and the groups-file ones an optional single change, and the disk changes once
 * a list goes through edit::apply_file_changes. The fixture holds the project, the graph and the
 * files, so a loop that applies or breaks something calls reset_project() before each round. Other
 * tests plan without applying and check that the disk stays as it was, or validate the edited
 * project again to show what an edit leads to.
 */
#include "core/config/users/user_rename.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/config/edit/edit_project.hpp"
#include "core/config/files/project_files.hpp"
#include "core/config/users/error_list.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/users_config.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::users {
namespace {

namespace stdfs = std::filesystem;
using edit::fixtures::EditProject;

using UserFileEdits = EditProject;

// Each step's effect on the user files; the groups file and the asset files never change here.
TEST_F(UserFileEdits, StepsRewriteOrDeleteTheSelectedUserFiles) {
  // One row of the table: a step and the files it should leave different. The project and the
  // graph are parameters of run, so the rows hold no state and can be built before the first
  // reset.
  struct Case {
    std::string name;
    std::function<void(const project::Corbel&, const graph::AccessGraph&)> run;
    // Keyed by path with the full text expected afterwards. An empty map means the step must leave
    // the disk exactly as it was.
    std::map<std::string, std::optional<std::string>> changed;  // none: deleted
  };
  const std::vector<Case> cases = {
      {"rename user",
       [](const auto& corbel, const auto& graph) {
         // The name line changes and the identity sf: alice stays, because the account on the
         // connector keeps its own name.
         edit::apply_file_changes(
             changes_for_rename_user_in_user_configs(corbel, graph, "alice", "alicia"));
       },
       {{"users/alice.yaml",
         "name: alicia\nidentifiers:\n  sf: alice\nmember of:\n  - analysts\n"}}},
      {"rename user to another user's name",
       [](const auto& corbel, const auto& graph) {
         // A name that is already taken does not stop the plan: alice's file is rewritten and
         // bob's is left alone, which leaves two files with the name bob. The clash surfaces at
         // the next validation.
         edit::apply_file_changes(
             changes_for_rename_user_in_user_configs(corbel, graph, "alice", "bob"));
       },
       {{"users/alice.yaml", "name: bob\nidentifiers:\n  sf: alice\nmember of:\n  - analysts\n"}}},
      {"rename of a user without a file",
       [](const auto& corbel, const auto& graph) {
         // Nobody is called dave in the user files, so the list of changes is empty and no error
         // is raised.
         edit::apply_file_changes(
             changes_for_rename_user_in_user_configs(corbel, graph, "dave", "david"));
       },
       {}},
      {"a user is found by name, not by identity or file name",
       [](const auto& corbel, const auto& graph) {
         // Here team is a directory in the path users/team/bob.yaml and not the name in a user
         // file, so nothing matches.
         edit::apply_file_changes(
             changes_for_rename_user_in_user_configs(corbel, graph, "team", "x"));
       },
       {}},
      // bob keeps his account and loses his groups, so that the next plan revokes them.
      {"remove user",
       [](const auto& corbel, const auto& graph) {
         // The file stays, with its name and identifiers, and its group list is emptied. Deleting
         // it would leave bob's account in the graph without a file, which validation reports as
         // missing configuration.
         edit::apply_file_changes(changes_for_remove_user_config_files(corbel, graph, "bob"));
       },
       {{"users/team/bob.yaml",
         files::to_yaml(
             UserYaml{.name = "bob", .identifiers = {{"sf", "bob"}}, .member_of = {}})}}},
      {"remove of a user without a file",
       [](const auto& corbel, const auto& graph) {
         edit::apply_file_changes(changes_for_remove_user_config_files(corbel, graph, "dave"));
       },
       {}},
      {"rename group",
       [](const auto& corbel, const auto& graph) {
         // Both users list analysts, so both files change. Bob's other group, admins, stays in his
         // list.
         edit::apply_file_changes(
             changes_for_rename_group_in_user_configs(corbel, graph, "analysts", "analytics"));
       },
       {{"users/alice.yaml", "name: alice\nidentifiers:\n  sf: alice\nmember of:\n  - analytics\n"},
        {"users/team/bob.yaml",
         "name: bob\nidentifiers:\n  sf: bob\nmember of:\n  - admins\n  - analytics\n"}}},
      {"rename group to a group the file lists already",
       [](const auto& corbel, const auto& graph) {
         // Bob lists admins and analysts. After the rename both entries read admins, and the file
         // must hold that group once, not twice.
         edit::apply_file_changes(
             changes_for_rename_group_in_user_configs(corbel, graph, "analysts", "admins"));
       },
       {{"users/alice.yaml", "name: alice\nidentifiers:\n  sf: alice\nmember of:\n  - admins\n"},
        {"users/team/bob.yaml", "name: bob\nidentifiers:\n  sf: bob\nmember of:\n  - admins\n"}}},
      {"remove group",
       [](const auto& corbel, const auto& graph) {
         // Alice's only group goes, so her list is written out empty, while bob still has admins
         // and keeps a normal list.
         edit::apply_file_changes(
             changes_for_remove_group_from_user_configs(corbel, graph, "analysts"));
       },
       {{"users/alice.yaml",
         files::to_yaml(
             UserYaml{.name = "alice", .identifiers = {{"sf", "alice"}}, .member_of = {}})},
        {"users/team/bob.yaml", "name: bob\nidentifiers:\n  sf: bob\nmember of:\n  - admins\n"}}},
      {"remove of a group no user lists",
       [](const auto& corbel, const auto& graph) {
         // The groups file does define sf::ops, but neither user is a member, so there is no user
         // file to rewrite.
         edit::apply_file_changes(
             changes_for_remove_group_from_user_configs(corbel, graph, "sf::ops"));
       },
       {}},
  };
  for (const auto& c : cases) {
    // The rows rename and remove the same few users and groups, so without a reset a later row
    // would start from an earlier row's result and find no alice or no analysts.
    reset_project();
    // Worked out after the reset and before the step runs, so the step's own writes cannot slip
    // into the expectation.
    const auto expected = files_on_disk_with(c.changed);
    c.run(corbel_, graph_);
    // The whole set of files is compared, so a change to a file the row does not mention fails as
    // well.
    EXPECT_EQ(files_on_disk(), expected) << c.name;
  }
}

// Two edits in a row, where the second plan has to start from the files the first one wrote. Alice
// goes from analysts to admins, and bob's two groups fold into one. The graph is not rebuilt in
// between, and validation still passes because both identities are unchanged.
TEST_F(UserFileEdits, RenamedUserFilesReadBackAndPassTheValidation) {
  edit::apply_file_changes(
      changes_for_rename_user_in_user_configs(corbel_, graph_, "alice", "alicia"));
  edit::apply_file_changes(
      changes_for_rename_group_in_user_configs(corbel_, graph_, "analysts", "admins"));
  const UserConfig config =
      get_validated_user_config(corbel_, graph_, get_validated_group_config(corbel_, &graph_));
  EXPECT_EQ(
      config.at("users/alice.yaml"),
      (UserYaml{.name = "alicia", .identifiers = {{"sf", "alice"}}, .member_of = {"admins"}}));
  EXPECT_EQ(config.at("users/team/bob.yaml"),
            (UserYaml{.name = "bob", .identifiers = {{"sf", "bob"}}, .member_of = {"admins"}}));
}

// The counterpart of the table row that renames alice to bob: the edit goes through, and this
// validation is where the user learns of the clash. The message names the two files in path order.
TEST_F(UserFileEdits, ARenameOntoAnotherUsersNameIsReportedByTheNextValidation) {
  edit::apply_file_changes(
      changes_for_rename_user_in_user_configs(corbel_, graph_, "alice", "bob"));
  EXPECT_EQ(test::error_messages([&] {
              get_validated_user_config(corbel_, graph_,
                                        get_validated_group_config(corbel_, &graph_));
            }),
            (std::vector<std::string>{
                "invalid user configuration: (1 error)\n" +
                format_error_list({"duplicate corbel name found: bob exists in users/alice.yaml "
                                   "and users/team/bob.yaml"})}));
}

// A user may have the same name as a group. The group rename looks at group lists and leaves the
// name field alone. The text, with its flow-style braces, must come back character for character,
// so the file is not even reformatted.
TEST_F(UserFileEdits, AGroupRenameRenamesNoUser) {
  write("users/analysts.yaml", "name: analysts\nidentifiers: {}\n");
  edit::apply_file_changes(
      changes_for_rename_group_in_user_configs(corbel_, graph_, "analysts", "analytics"));
  EXPECT_EQ(read("users/analysts.yaml"), "name: analysts\nidentifiers: {}\n");
}

// Every step validates the groups file and the user files first and changes nothing when that
// fails.
TEST_F(UserFileEdits, ValidationFailuresChangeNothing) {
  // One way to break the project, with the single error that each of the four steps must then
  // raise.
  struct Setup {
    std::string name;
    std::function<void()> make;
    std::string message;
  };
  const std::vector<Setup> setups = {
      {"a user file naming an unknown group",
       [&] {
         write("users/alice.yaml", "name: alice\nidentifiers: {sf: alice}\nmember of: [x]\n");
       },
       "invalid user configuration: (1 error)\n" +
           format_error_list({"invalid group name in users/alice.yaml: group config doesn't "
                              "specify a group called \"x\" at line 3 column 13"})},
      {"a graph user no file claims", [&] { stdfs::remove("users/carol.yml"); },
       "invalid user configuration: (1 error)\n" +
           format_error_list({"missing configuration for tab user carol; `corbel fetch` writes a "
                              "user file for each platform user that has none"})},
      {"an invalid groups file",
       [&] { write("groups/groups.yaml", "- name: analysts\n- name: admins\n- name: x::ops\n"); },
       "configuration is invalid:\n" +
           format_error_list({"configuration specifies a group `ops` with the prefix `x` but "
                              "there is no connector `x` in the project"})},
      {"no groups file", [&] { stdfs::remove("groups/groups.yaml"); },
       "groups/groups.yaml: the groups file is missing; it lists every group of the project: "
       "restore it (from version control), or run `corbel bootstrap --overwrite` to write every "
       "project file again from the last fetch"},
  };
  // In a valid project each of these steps would change users/team/bob.yaml, since bob exists and
  // is a member of admins. An unchanged disk therefore shows that the failed validation stopped
  // the step, not that it had nothing to do.
  const std::vector<std::pair<
      std::string, std::function<void(const project::Corbel&, const graph::AccessGraph&)>>>
      steps = {
          {"rename user",
           [](const auto& corbel, const auto& graph) {
             edit::apply_file_changes(
                 changes_for_rename_user_in_user_configs(corbel, graph, "bob", "robert"));
           }},
          {"remove user",
           [](const auto& corbel, const auto& graph) {
             edit::apply_file_changes(changes_for_remove_user_config_files(corbel, graph, "bob"));
           }},
          {"rename group",
           [](const auto& corbel, const auto& graph) {
             edit::apply_file_changes(
                 changes_for_rename_group_in_user_configs(corbel, graph, "admins", "a"));
           }},
          {"remove group",
           [](const auto& corbel, const auto& graph) {
             edit::apply_file_changes(
                 changes_for_remove_group_from_user_configs(corbel, graph, "admins"));
           }},
      };
  // Four setups times four steps give sixteen runs, each from a fresh project.
  for (const auto& setup : setups) {
    for (const auto& [step, run] : steps) {
      reset_project();
      setup.make();
      // The snapshot comes after make(), because the setup itself writes or removes files and that
      // must not count as a change by the step.
      const auto before = files_on_disk();
      EXPECT_EQ(test::error_messages([&] { run(corbel_, graph_); }),
                (std::vector<std::string>{setup.message}))
          << setup.name << ", " << step;
      EXPECT_EQ(files_on_disk(), before) << setup.name << ", " << step;
    }
  }
}

// None of these plans is applied, so each starts from the same files: alice can still be found for
// removal although a rename to alicia was planned just before. Admins is listed by bob alone,
// which gives one change, and analysts by both users, which gives two.
TEST_F(UserFileEdits, PlansWriteNothing) {
  const auto before = files_on_disk();
  EXPECT_EQ(
      changes_for_rename_user_in_user_configs(corbel_, graph_, "alice", "alicia"),
      (edit::FileChanges{edit::FileChange{
          .path = "users/alice.yaml",
          .content = "name: alicia\nidentifiers:\n  sf: alice\nmember of:\n  - analysts\n"}}));
  EXPECT_EQ(changes_for_remove_user_config_files(corbel_, graph_, "alice"),
            (edit::FileChanges{edit::FileChange{
                .path = "users/alice.yaml",
                .content = "name: alice\nidentifiers:\n  sf: alice\nmember of: []\n"}}));
  EXPECT_EQ(changes_for_rename_group_in_user_configs(corbel_, graph_, "admins", "x").size(), 1u);
  EXPECT_EQ(changes_for_remove_group_from_user_configs(corbel_, graph_, "analysts").size(), 2u);
  EXPECT_EQ(files_on_disk(), before);
}

// Plans for the groups file, which return at most one change because there is a single file. An
// empty result means that the named group is not in it.
TEST_F(UserFileEdits, GroupsFilePlans) {
  struct Case {
    std::string name;
    std::function<std::optional<edit::FileChange>()> plan;
    std::optional<std::string> text;  // none: the groups file does not change
  };
  // A group's name appears in its own entry and in the lists of groups that belong to it, and both
  // places have to follow. Removing analysts drops its entry and also empties the list of admins,
  // whose "member of" key then disappears, unlike in user files, where an empty list is written.
  // Names match in full with their prefix, so ops does not find sf::ops.
  const std::vector<Case> cases = {
      {"rename",
       [&] {
         return changes_for_rename_group_in_group_config(corbel_, graph_, "analysts", "analytics");
       },
       "- name: admins\n  member of:\n    - analytics\n- name: analytics\n- name: sf::ops\n"
       "  member of:\n    - admins\n"},
      {"rename of a connector-specific group",
       [&] {
         return changes_for_rename_group_in_group_config(corbel_, graph_, "sf::ops",
                                                         "sf::operations");
       },
       "- name: admins\n  member of:\n    - analysts\n- name: analysts\n- name: sf::operations\n"
       "  member of:\n    - admins\n"},
      {"rename of an unknown group",
       [&] { return changes_for_rename_group_in_group_config(corbel_, graph_, "ops", "x"); },
       std::nullopt},
      {"remove",
       [&] { return changes_for_remove_group_from_group_config(corbel_, graph_, "analysts"); },
       "- name: admins\n- name: sf::ops\n  member of:\n    - admins\n"},
      {"remove of an unknown group",
       [&] { return changes_for_remove_group_from_group_config(corbel_, graph_, "nobody"); },
       std::nullopt},
  };
  // Read once and without a reset between rows, since planning must not write.
  const std::string before = read("groups/groups.yaml");
  for (const auto& c : cases) {
    std::optional<edit::FileChange> change = c.plan();
    // Stops the test when one side has a change and the other has none. After this line a present
    // change also means that c.text holds a value to compare with.
    ASSERT_EQ(change.has_value(), c.text.has_value()) << c.name;
    if (change) {
      EXPECT_EQ(change->path, "groups/groups.yaml") << c.name;
      EXPECT_EQ(change->content, c.text) << c.name;
    }
    EXPECT_EQ(read("groups/groups.yaml"), before) << c.name;
  }
}

// Group a does exist, yet both plans fail, because the file as a whole is validated before a
// change is worked out. Here a refers to a group that is not defined.
TEST_F(UserFileEdits, GroupsFilePlansNeedAValidGroupsFile) {
  write("groups/groups.yaml", "- name: a\n  member of: [missing]\n");
  const std::vector<std::string> expected = {
      "configuration is invalid:\n" +
      format_error_list({"configuration refers to group `missing`, but there is no group with "
                         "that name in the configuration"})};
  EXPECT_EQ(test::error_messages(
                [&] { changes_for_rename_group_in_group_config(corbel_, graph_, "a", "b"); }),
            expected);
  EXPECT_EQ(test::error_messages(
                [&] { changes_for_remove_group_from_group_config(corbel_, graph_, "a"); }),
            expected);
}

}  // namespace
}  // namespace corbel::core::config::users
