/*
 * Tests the life of the groups file: splitting group names, reading and validating the file,
 * writing it back, and planning renames and removals. Most tests write YAML text into a project
 * directory, run one operation, and then check the resulting GroupConfig or the exact error text.
 * Reading considers the first YAML document for the result, validation reports its findings
 * together in one FindingsError, and edits return an optional file change that a test must carry
 * out itself. Since GroupConfig is a sorted set, the tests can rely on entry order.
 */
#include "core/config/users/groups_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/yaml/yaml_error.hpp"
#include "core/config/users/error_list.hpp"
#include "core/config/users/project_fixture.hpp"
#include "core/project/paths.hpp"

namespace corbel::core::config::users {
namespace {

using fixtures::ProjectDirTest;

// Rebuilds the full text of a failed validation, so a table needs to list just the findings. The
// heading must match the one the validation uses, letter for letter.
std::string invalid_config_text(const ErrorList& findings) {
  return "configuration is invalid:\n" + format_error_list(findings);
}

// The parameters run in another order than the fields of GroupYaml: parents come first here
// because most tests set them, while the record has description and identifiers before member_of.
GroupYaml group_yaml(std::string name, std::set<std::string> member_of = {},
                     std::map<std::string, std::string> identifiers = {},
                     std::optional<std::string> description = std::nullopt) {
  return GroupYaml{std::move(name), std::move(description), std::move(identifiers),
                   std::move(member_of)};
}

TEST(SplitGroupNamePrefix, SplitsAtTheFirstSeparatorOnly) {
  struct Case {
    std::string name;
    // An absent prefix and an empty one are different results: "x" has none, while "::x" has the
    // empty prefix.
    std::optional<std::string> prefix;
    std::string rest;
  };
  // For "a::b::c" the first separator ends the prefix "a", and the rest keeps the second one as
  // "b::c". A single colon doesn't separate, so "a:b" stays whole.
  const std::vector<Case> cases = {
      {"Accounting", std::nullopt, "Accounting"},
      {"tableau::Accounting", "tableau", "Accounting"},
      {"a::b::c", "a", "b::c"},
      {"::x", "", "x"},
      {"a::", "a", ""},
      {"a:b", std::nullopt, "a:b"},
      {"", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto [prefix, rest] = split_group_name_prefix(c.name);
    EXPECT_EQ(prefix, c.prefix) << c.name;
    EXPECT_EQ(rest, c.rest) << c.name;
  }
}

TEST(FormatErrorList, OnePlainItemPerMessageJoinedByLineFeeds) {
  // No messages give an empty string, and the last item has no line feed after it, so callers add
  // their own separators.
  EXPECT_EQ(format_error_list({}), "");
  EXPECT_EQ(format_error_list_item("bad"), " - bad");
  EXPECT_EQ(format_error_list({"first", "second", "third"}), " - first\n - second\n - third");
}

TEST(FindingsError, CarriesTheHeadingAndFindingsAndReadsAsPlainText) {
  const FindingsError error("configuration is invalid:", {"first", "second"});
  EXPECT_EQ(error.heading(), "configuration is invalid:");
  EXPECT_EQ(error.findings(), (ErrorList{"first", "second"}));
  // The heading and the list are joined by one line feed, the same shape that invalid_config_text
  // builds.
  EXPECT_STREQ(error.what(), "configuration is invalid:\n - first\n - second");
}

TEST(ConfigGroupNames, HoldsEveryEntryNameOnce) {
  // The name a occurs twice with different parents but is expected once, and the prefix stays part
  // of the name snowflake::b.
  GroupConfig config = {group_yaml("a"), group_yaml("a", {"b"}), group_yaml("snowflake::b")};
  EXPECT_EQ(config_group_names(config), (std::unordered_set<std::string>{"a", "snowflake::b"}));
}

class ReadGroupConfigFile : public ProjectDirTest {};

TEST_F(ReadGroupConfigFile, ReadsTheFirstDocumentSorted) {
  // The input is unsorted, repeats the parent zeta and has a second document, so one read shows
  // sorting, merging of repeats and the cut after the first document.
  write("groups/groups.yaml",
        "- name: zeta\n"
        "- name: alpha\n"
        "  description: First\n"
        "  identifiers:\n"
        "    snowflake: ALPHA\n"
        "  member of: [zeta, beta, zeta]\n"
        "---\n"
        "- name: other\n");
  GroupConfig expected = {group_yaml("alpha", {"beta", "zeta"}, {{"snowflake", "ALPHA"}}, "First"),
                          group_yaml("zeta")};
  GroupConfig config = read_group_config_file(project::working_directory());
  EXPECT_EQ(config, expected);
  ASSERT_EQ(config.size(), 2u);
  // Equality of two sets wouldn't show which entry sorts first, so the order is checked
  // separately.
  EXPECT_EQ(config.begin()->name, "alpha");
}

// An empty sequence is a valid file that lists no groups, unlike an empty file, which is an error
// in the Failures test.
TEST_F(ReadGroupConfigFile, EmptySequenceIsAnEmptyConfig) {
  write("groups/groups.yaml", "[]\n");
  EXPECT_TRUE(read_group_config_file(project::working_directory()).empty());
}

TEST_F(ReadGroupConfigFile, Failures) {
  struct Case {
    std::string name;
    std::optional<std::string> text;  // none: no file
    std::string message;
  };
  // The second document is still checked for its shape although its entries are dropped: in "-
  // name: a", "---", "name: b" the mapping starts on the third line, which is the position
  // reported. The entry without a name is reported at column 3, where its mapping begins after "-
  // ".
  const std::vector<Case> cases = {
      {"missing file", std::nullopt,
       "groups/groups.yaml: the groups file is missing; it lists every group of the project: "
       "restore it (from version control), or run `corbel bootstrap --overwrite` to write every "
       "project file again from the last fetch"},
      {"no document", "# nothing yet\n",
       "groups/groups.yaml: unable to parse group configuration file"},
      {"empty file", "", "groups/groups.yaml: unable to parse group configuration file"},
      {"mapping instead of a sequence", "name: a\n",
       "groups/groups.yaml: invalid type: map, expected a sequence at line 1 column 1"},
      {"second document not a group list", "- name: a\n---\nname: b\n",
       "groups/groups.yaml: invalid type: map, expected a sequence at line 3 column 1"},
      {"entry without a name", "- description: x\n",
       "groups/groups.yaml: missing field `name` at line 1 column 3"},
  };
  for (const auto& c : cases) {
    // Without this the row that expects a missing file could find the one an earlier row wrote.
    // The relative path works because the fixture makes the project directory the current one.
    std::filesystem::remove_all("groups");
    if (c.text) write("groups/groups.yaml", *c.text);
    try {
      read_group_config_file(project::working_directory());
      // Reached when the read didn't throw; the failure is recorded and the loop goes on to the
      // next row.
      ADD_FAILURE() << c.name << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
    }
  }
}

TEST_F(ReadGroupConfigFile, MalformedYamlIsTheReadersError) {
  // The bracket is left open, so the text fails as YAML before its shape as a group list matters;
  // the error is of the YAML reader's own type.
  write("groups/groups.yaml", "- name: [a\n");
  EXPECT_THROW(read_group_config_file(project::working_directory()), yaml::Error);
}

class GetValidatedGroupConfig : public ProjectDirTest {};

TEST_F(GetValidatedGroupConfig, ReportsEveryFindingInOrder) {
  struct Case {
    std::string name;
    std::vector<std::string> connectors;
    std::string text;
    ErrorList findings;  // empty: the file passes
  };
  // The row with z::g shows the order. Entry a comes first by name and claims the snowflake name
  // G. Then z::g is tested for its prefix, missing parents, parents on other connectors, unknown
  // identifier connectors and names already taken, so its claim on G is the last finding. In the
  // case row the names sort as AB, Ab, ab: AB is paired with Ab, and the other two with AB.
  const std::vector<Case> cases = {
      {"empty sequence", {}, "[]\n", {}},
      {"generic group with a known connector",
       {"snowflake"},
       "- name: Accounting\n  identifiers:\n    snowflake: ACCOUNTING_ROLE\n",
       {}},
      {"generic group with an unknown connector",
       {"tableau"},
       "- name: Accounting\n  identifiers:\n    snowflake: ACCOUNTING_ROLE\n",
       {"configuration refers to a connector called `snowflake`, but there is no connector with "
        "that name in the project"}},
      {"prefix of no connector",
       {"snowflake"},
       "- name: tableau::Accounting\n",
       {"configuration specifies a group `Accounting` with the prefix `tableau` but there is no "
        "connector `tableau` in the project"}},
      {"empty prefix",
       {"snowflake"},
       "- name: ::x\n",
       {"configuration specifies a group `x` with the prefix `` but there is no connector `` in "
        "the project"}},
      {"prefixed group keeps the rest after the first separator", {"a"}, "- name: a::b::c\n", {}},
      {"member of a group on another connector",
       {"snowflake", "tableau"},
       "- name: snowflake::A\n  member of: [tableau::B, B]\n- name: tableau::B\n- name: B\n",
       {"snowflake::A, a connector-specific group, cannot have group members from other "
        "connectors (tableau::B)"}},
      {"generic group member of a prefixed group and the reverse",
       {"snowflake"},
       "- name: B\n  member of: [snowflake::A]\n- name: snowflake::A\n- name: snowflake::C\n"
       "  member of: [B]\n",
       {}},
      {"missing parent with another prefix gives both messages, missing first",
       {"snowflake", "tableau"},
       "- name: snowflake::A\n  member of: [tableau::Nope]\n",
       {"configuration refers to group `tableau::Nope`, but there is no group with that name in "
        "the configuration",
        "snowflake::A, a connector-specific group, cannot have group members from other "
        "connectors (tableau::Nope)"}},
      {"connector-specific name given twice is reported at the later entry",
       {"snowflake"},
       "- name: b\n  identifiers: {snowflake: ANALYST}\n"
       "- name: a\n  identifiers: {snowflake: ANALYST}\n",
       {"the snowflake-specific group name, `ANALYST` was assigned to more than one group"}},
      {"duplicate check runs for unknown connectors too",
       {},
       "- name: a\n  identifiers: {x: N}\n- name: b\n  identifiers: {x: N}\n",
       {"configuration refers to a connector called `x`, but there is no connector with that "
        "name in the project",
        "configuration refers to a connector called `x`, but there is no connector with that "
        "name in the project",
        "the x-specific group name, `N` was assigned to more than one group"}},
      {"entries in name order, tests in order within an entry",
       {"snowflake"},
       "- name: z::g\n  member of: [snowflake::q, missing]\n  identifiers: {bad: G, snowflake: G}\n"
       "- name: a\n  identifiers: {snowflake: G}\n"
       "- name: snowflake::q\n",
       {"configuration specifies a group `g` with the prefix `z` but there is no connector `z` "
        "in the project",
        "configuration refers to group `missing`, but there is no group with that name in the "
        "configuration",
        "z::g, a connector-specific group, cannot have group members from other connectors "
        "(snowflake::q)",
        "configuration refers to a connector called `bad`, but there is no connector with that "
        "name in the project",
        "the snowflake-specific group name, `G` was assigned to more than one group"}},
      {"names equal but for case name the first other one that folds alike",
       {},
       "- name: ab\n- name: AB\n- name: Ab\n- name: other\n",
       {"groups/groups.yaml: the group `AB` at line 2 column 9 equals the group `Ab` but for case; "
        "did you mean `Ab`? (names are compared exactly: this would be a new group beside it)",
        "groups/groups.yaml: the group `Ab` at line 3 column 9 equals the group `AB` but for case; "
        "did you mean `AB`? (names are compared exactly: this would be a new group beside it)",
        "groups/groups.yaml: the group `ab` at line 1 column 9 equals the group `AB` but for case; "
        "did you mean `AB`? (names are compared exactly: this would be a new group beside it)"}},
  };
  for (const auto& c : cases) {
    // A new project for each row, so connectors registered for one row don't make names valid in
    // the next.
    project::Corbel corbel;
    for (const auto& name : c.connectors) {
      // A default fake is enough, because the rows differ in which connector names are registered
      // and not in what the connectors do.
      corbel.connectors.emplace(name, std::make_unique<corbel::test::FakeConnector>());
    }
    write("groups/groups.yaml", c.text);
    // An empty list of findings means that the file must pass, and then validation has to return
    // the same entries as a plain read. The null graph shows that the validation also runs without
    // one.
    if (c.findings.empty()) {
      try {
        EXPECT_EQ(get_validated_group_config(corbel, nullptr),
                  read_group_config_file(project::working_directory()))
            << c.name;
      } catch (const std::exception& e) {
        ADD_FAILURE() << c.name << ": " << e.what();
      }
      // The check without a result must agree with the validating read: it passes here and throws
      // for the rows with findings.
      EXPECT_NO_THROW(check_group_config(corbel, nullptr)) << c.name;
      continue;
    }
    try {
      get_validated_group_config(corbel, nullptr);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const FindingsError& e) {
      // Both forms are compared, because the text is what a user reads and the list is what
      // calling code can work with.
      EXPECT_EQ(std::string(e.what()), invalid_config_text(c.findings)) << c.name;
      EXPECT_EQ(e.findings(), c.findings) << c.name;
    } catch (const std::exception& e) {
      // A failure of another type is recorded with its text instead of ending the whole table.
      ADD_FAILURE() << c.name << ": not a findings error: " << e.what();
    }
    EXPECT_THROW(check_group_config(corbel, nullptr), Error) << c.name;
  }
}

TEST_F(GetValidatedGroupConfig, ReadErrorsAreReturnedUnchanged) {
  // No groups file is written here, so the read inside the validation fails. Its message must
  // arrive without the "configuration is invalid:" heading that findings get.
  auto corbel = project_with({"snowflake"});
  try {
    get_validated_group_config(corbel, nullptr);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()),
              "groups/groups.yaml: the groups file is missing; it lists every group of the "
              "project: restore it (from version control), or run `corbel bootstrap --overwrite` "
              "to write every project file again from the last fetch");
  }
}

TEST_F(GetValidatedGroupConfig, SecondDocumentIsNotValidated) {
  // The second document has an unknown prefix and a missing parent. Either would be a finding in
  // the first document, so a clean result shows that the validation doesn't look past the first.
  write("groups/groups.yaml", "- name: a\n---\n- name: nowhere::b\n  member of: [missing]\n");
  auto corbel = project_with({});
  EXPECT_EQ(get_validated_group_config(corbel, nullptr), GroupConfig{group_yaml("a")});
}

TEST(RenameGroupInGroupEntry, RenamesNameAndMemberOfOnly) {
  struct Case {
    std::string name;
    GroupYaml entry;
    bool changed;
    GroupYaml after;
  };
  // Names are compared whole: renaming old leaves sf::old as it is, while the parent old in the
  // same entry becomes new. Identifiers and descriptions keep the text old, since they aren't
  // references to the group. With parents {old, new} the set ends as {new}, and that still counts
  // as a change.
  const std::vector<Case> cases = {
      {"name", group_yaml("old", {"x"}, {{"sf", "old"}}, "old"), true,
       group_yaml("new", {"x"}, {{"sf", "old"}}, "old")},
      {"member of", group_yaml("x", {"old", "y"}), true, group_yaml("x", {"new", "y"})},
      {"new name already a parent is held once", group_yaml("x", {"old", "new"}), true,
       group_yaml("x", {"new"})},
      {"both", group_yaml("old", {"old"}), true, group_yaml("new", {"new"})},
      {"prefix is part of the name", group_yaml("sf::old", {"old"}), true,
       group_yaml("sf::old", {"new"})},
      {"untouched", group_yaml("x", {"y"}, {{"old", "old"}}), false,
       group_yaml("x", {"y"}, {{"old", "old"}})},
  };
  for (const auto& c : cases) {
    // The rename works in place and the table is const, so each row edits a copy.
    GroupYaml entry = c.entry;
    EXPECT_EQ(rename_group_in_group_entry(entry, "old", "new"), c.changed) << c.name;
    EXPECT_EQ(entry, c.after) << c.name;
  }
}

class WriteGroupConfigFile : public ProjectDirTest {};

TEST_F(WriteGroupConfigFile, WritesKeysInOrderAndOmitsEmptyOnes) {
  // The entries, parents and identifiers are all given out of order, so the sorted output can't
  // come from keeping the input order.
  GroupConfig config = {
      group_yaml("b"),
      group_yaml("a", {"z", "b"}, {{"tableau", "A_T"}, {"snowflake", "A_S"}}, "Desc")};
  write_group_config_file(config, project::working_directory());
  const std::string text = read("groups/groups.yaml");
  // Reading back proves that nothing is lost; the search below then checks the layout, which a
  // round trip can't show.
  EXPECT_EQ(read_group_config_file(project::working_directory()), config);

  // Entry "a" comes first, with its keys in record order and its maps and sets sorted.
  const std::vector<std::string> in_order = {
      "name: a",      "description: Desc", "identifiers:", "snowflake: A_S",
      "tableau: A_T", "member of:",        "- b",          "- z",
      "name: b"};
  // The search position moves past each piece found, so a piece that occurs only before its
  // predecessor counts as missing.
  std::size_t at = 0;
  for (const auto& piece : in_order) {
    auto found = text.find(piece, at);
    // This must stop the test: adding a length to npos would wrap around and restart the search
    // near the beginning of the text.
    ASSERT_NE(found, std::string::npos) << piece << " in\n" << text;
    at = found + piece.size();
  }
  // Entry "b" has only its name.
  EXPECT_EQ(text.find("description", text.find("name: b")), std::string::npos) << text;
  // Entry b is the last in the file, so a search from its name to the end covers that entry alone.
  EXPECT_EQ(text.find("identifiers", text.find("name: b")), std::string::npos) << text;
  EXPECT_EQ(text.find("member of", text.find("name: b")), std::string::npos) << text;
}

TEST_F(WriteGroupConfigFile, CreatesTheDirectoryAndReplacesTheFileWhole) {
  // The directory groups doesn't exist yet, so this first write has to create it.
  write_group_config_file({group_yaml("only")}, project::working_directory());
  EXPECT_EQ(read_group_config_file(project::working_directory()), GroupConfig{group_yaml("only")});
  // Writing an empty config replaces the entry from before and leaves a file that reads as an
  // empty list, not a missing or empty file that the reader would reject.
  write_group_config_file({}, project::working_directory());
  EXPECT_TRUE(read_group_config_file(project::working_directory()).empty());
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("groups")) {
    names.push_back(entry.path().filename().string());
  }
  // The directory holds just the one file, so no temporary file stays behind after two writes.
  EXPECT_EQ(names, std::vector<std::string>{"groups.yaml"});
}

TEST_F(WriteGroupConfigFile, FailsWhenTheDirectoryCannotBeMade) {
  // A regular file takes the path of the directory, so creating the directory must fail. The check
  // below makes sure that the file in the way isn't overwritten.
  write("groups", "a file where the directory belongs");
  EXPECT_THROW(write_group_config_file({group_yaml("a")}, project::working_directory()), Error);
  EXPECT_EQ(read("groups"), "a file where the directory belongs");
}

class EditGroupConfig : public ProjectDirTest {};

// A groups-file plan written out, as the project edits write it.
void carry_out(std::optional<edit::FileChange> change) {
  // An empty optional means that the edit has nothing to change, and then nothing is written.
  if (change) edit::apply_file_changes({std::move(*change)});
}

// The snowflake identifier equals the group's name, which shows whether an edit keeps the two
// apart. The comment, the unsorted entries and the second document would not survive a rewrite
// unchanged, so a byte comparison reveals whether the file was written again.
const std::string kGroupsFile =
    "# the team's groups\n"
    "- name: analysts\n"
    "  identifiers: {snowflake: analysts}\n"
    "- name: zeta\n"
    "  member of: [analysts, base]\n"
    "- name: base\n"
    "  member of: [analysts]\n"
    "---\n"
    "- name: kept only until an edit\n";

TEST_F(EditGroupConfig, RenameRewritesNamesAndReordersEntries) {
  write("groups/groups.yaml", kGroupsFile);
  auto corbel = project_with({"snowflake"});
  // The function returns a planned change and carry_out applies it; without that step the file
  // would still hold the old names.
  carry_out(changes_for_rename_group_in_group_config(corbel, graph::AccessGraph{}, "analysts",
                                                     "zz_analytics"));
  // Both base and zeta had analysts as a parent and now have zz_analytics. The identifier still
  // says analysts, because it names the group on snowflake and not in the configuration.
  GroupConfig expected = {group_yaml("base", {"zz_analytics"}),
                          group_yaml("zeta", {"base", "zz_analytics"}),
                          group_yaml("zz_analytics", {}, {{"snowflake", "analysts"}})};
  GroupConfig config = read_group_config_file(project::working_directory());
  EXPECT_EQ(config, expected);
  // The renamed entry was first in the file and moves to the end, since "zz" sorts after "ze". The
  // set must be ordered by the new name, not the old one.
  EXPECT_EQ(std::prev(config.end())->name, "zz_analytics");
  // The rewrite keeps the first document only, so the entry in the second is gone.
  EXPECT_EQ(read("groups/groups.yaml").find("kept only"), std::string::npos);
}

TEST_F(EditGroupConfig, RenameMergesEntriesThatBecomeEqual) {
  write("groups/groups.yaml", "- name: a\n- name: b\n");
  auto corbel = project_with({});
  // Once a becomes b, the two entries are identical and the set holds them once.
  carry_out(changes_for_rename_group_in_group_config(corbel, graph::AccessGraph{}, "a", "b"));
  EXPECT_EQ(read_group_config_file(project::working_directory()), GroupConfig{group_yaml("b")});
}

TEST_F(EditGroupConfig, RemoveDropsTheEntryAndEveryReference) {
  write("groups/groups.yaml", kGroupsFile);
  auto corbel = project_with({"snowflake"});
  carry_out(changes_for_remove_group_from_group_config(corbel, graph::AccessGraph{}, "analysts"));
  // The entry analysts goes, and so does each mention of it as a parent: base is left with no
  // parents and zeta with base alone.
  EXPECT_EQ(read_group_config_file(project::working_directory()),
            (GroupConfig{group_yaml("base"), group_yaml("zeta", {"base"})}));
  // "base" lost its only parent and is written with its name alone.
  const std::string text = read("groups/groups.yaml");
  auto base = text.find("name: base");
  ASSERT_NE(base, std::string::npos);
  // The search is limited to the text from base up to zeta, the next entry by name, because zeta
  // still has a "member of" key of its own.
  EXPECT_EQ(text.substr(base, text.find("name: zeta") - base).find("member of"), std::string::npos)
      << text;
}

TEST_F(EditGroupConfig, EditsThatChangeNothingLeaveTheFileAlone) {
  write("groups/groups.yaml", kGroupsFile);
  auto corbel = project_with({"snowflake"});
  // The group nobody is in no entry, neither as a name nor as a parent, so the rename has no
  // change to plan; the removal below works the same way.
  carry_out(
      changes_for_rename_group_in_group_config(corbel, graph::AccessGraph{}, "nobody", "somebody"));
  EXPECT_EQ(read("groups/groups.yaml"), kGroupsFile);
  carry_out(changes_for_remove_group_from_group_config(corbel, graph::AccessGraph{}, "nobody"));
  EXPECT_EQ(read("groups/groups.yaml"), kGroupsFile);
}

TEST_F(EditGroupConfig, InvalidFileIsNeitherRenamedNorRemoved) {
  write("groups/groups.yaml", kGroupsFile);
  auto corbel = project_with({});  // no connector snowflake
  const std::string invalid = invalid_config_text(
      {"configuration refers to a connector called `snowflake`, but there is no connector with "
       "that name in the project"});
  // The first pass renames and the second removes; both must validate the file before they plan a
  // change.
  for (int edit = 0; edit < 2; ++edit) {
    try {
      if (edit == 0) {
        carry_out(changes_for_rename_group_in_group_config(corbel, graph::AccessGraph{}, "analysts",
                                                           "analytics"));
      } else {
        carry_out(
            changes_for_remove_group_from_group_config(corbel, graph::AccessGraph{}, "analysts"));
      }
      ADD_FAILURE() << "edit " << edit << ": no error";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), invalid) << "edit " << edit;
    }
    // Checked after each pass, so a rename that wrote in spite of its error couldn't be blamed on
    // the removal.
    EXPECT_EQ(read("groups/groups.yaml"), kGroupsFile) << "edit " << edit;
  }
}

}  // namespace
}  // namespace corbel::core::config::users
