/*
 * Renaming and removing a user or group in asset files is tested at three levels: the edit of one
 * parsed document, the reader that collects a project's asset files, and the project-wide
 * operations. The document cases share one table and go through run_doc_edit, which changes the
 * document in place and returns the edit's own answer. The file tests run with the project as
 * working directory: a changes_for_ function parses the asset files and returns a plan, and
 * nothing reaches the disk until edit::apply_file_changes gets that plan. Tests of a whole
 * operation compare the disk afterwards with a snapshot taken before it.
 */
#include "core/config/assets/asset_rename.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/config/assets/asset_config.hpp"
#include "core/config/files/project_files.hpp"
#include "core/config/users/project_fixture.hpp"
#include "core/project/paths.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::config::assets {
namespace {

namespace stdfs = std::filesystem;
using files::YamlAssetDoc;

// Heads most documents here, since an asset file without an identifier does not parse. The closing
// newline matters: a body appended to it starts in the first column, as a sibling key of
// identifier and not as a continuation of the id.
const std::string kIdentifier =
    "identifier:\n"
    "  name: DB\n"
    "  asset type: DATABASE\n"
    "  connector: sf\n"
    "  id: db\n";

// Builds both the input and the expected side of a comparison, so two documents are equal when
// their content is, whether a list was written as [alice] or over several lines. An empty body
// gives a document with the identifier alone.
YamlAssetDoc doc_of(const std::string& body) { return parse_asset_doc(kIdentifier + body); }

// Lets one table of cases drive four functions with two signatures: the renames take a new name,
// the removals do not.
enum class Op { RenameUser, RenameGroup, RemoveUser, RemoveGroup };

// Runs one of the four document edits; `new_name` is ignored by the removals.
bool run_doc_edit(Op op, YamlAssetDoc& doc, const std::string& name, const std::string& new_name) {
  // The returned bool tells whether the name was found in a list of the right kind, not whether
  // the document differs afterwards. The cases below depend on that difference.
  switch (op) {
    case Op::RenameUser:
      return rename_user_in_asset_doc(doc, name, new_name);
    case Op::RenameGroup:
      return rename_group_in_asset_doc(doc, name, new_name);
    case Op::RemoveUser:
      return remove_user_from_asset_doc(doc, name);
    case Op::RemoveGroup:
      return remove_group_from_asset_doc(doc, name);
  }
  // Reached only by a value outside the four enumerators; without it such a value would run off
  // the end of a function that must return a bool.
  return false;
}

// Result and document are checked apart because they can disagree. Renaming alice to alice returns
// true and leaves an equal document; removing dave, whom no policy lists, returns false and still
// drops the element that has neither users nor groups.
TEST(AssetDocEdits, EditGranteeListsOfPoliciesAndDefaultPolicies) {
  struct Case {
    std::string name;
    Op op;
    std::string target;
    std::string new_name;
    std::string before;  // the document's text after the identifier
    bool changed;
    std::string after;  // the expected document, read the same way
  };
  // Elements that become equal are merged: with alice renamed to alicia, [alice] and [alicia]
  // under the same privileges leave one policy. Names in a list merge too: [alice, bob] with alice
  // renamed to bob becomes [bob]. On removal, a list that loses its last name loses its key, and
  // an element left with neither users nor groups goes. A list that was written empty still counts
  // as a list, so its element stays. Names match whole, so "ops" does not find "sf::ops".
  const std::vector<Case> cases = {
      {"rename of a user no policy lists", Op::RenameUser, "dave", "david",
       "policies:\n  - users: [alice]\n    privileges: [USAGE]\n", false,
       "policies:\n  - users: [alice]\n    privileges: [USAGE]\n"},
      {"rename of a user to its own name", Op::RenameUser, "alice", "alice",
       "policies:\n  - users: [alice]\n    privileges: [USAGE]\n", true,
       "policies:\n  - users: [alice]\n    privileges: [USAGE]\n"},
      {"rename reaches policies and default policies", Op::RenameUser, "alice", "alicia",
       "policies:\n"
       "  - users: [alice, bob]\n    privileges: [USAGE]\n"
       "default policies:\n"
       "  - path: '*'\n    target type: SCHEMA\n    users: [alice]\n    privileges: [USAGE]\n",
       true,
       "policies:\n"
       "  - users: [alicia, bob]\n    privileges: [USAGE]\n"
       "default policies:\n"
       "  - path: '*'\n    target type: SCHEMA\n    users: [alicia]\n    privileges: [USAGE]\n"},
      {"rename to a name the list holds leaves one entry", Op::RenameUser, "alice", "bob",
       "policies:\n  - users: [alice, bob]\n    privileges: [USAGE]\n", true,
       "policies:\n  - users: [bob]\n    privileges: [USAGE]\n"},
      {"policies that differ only in the renamed user merge", Op::RenameUser, "alice", "alicia",
       "policies:\n"
       "  - users: [alice]\n    privileges: [USAGE]\n"
       "  - users: [alicia]\n    privileges: [USAGE]\n",
       true, "policies:\n  - users: [alicia]\n    privileges: [USAGE]\n"},
      {"a user rename leaves a group of the same name", Op::RenameUser, "analysts", "x",
       "policies:\n  - groups: [analysts]\n    privileges: [USAGE]\n", false,
       "policies:\n  - groups: [analysts]\n    privileges: [USAGE]\n"},
      {"a group rename edits groups only", Op::RenameGroup, "analysts", "analytics",
       "policies:\n"
       "  - users: [analysts]\n    groups: [analysts, sf::ops]\n    privileges: [USAGE]\n"
       "default policies:\n"
       "  - path: '**'\n    target type: TABLE\n    connector-managed: true\n"
       "    groups: [analysts]\n    privileges: [SELECT]\n",
       true,
       "policies:\n"
       "  - users: [analysts]\n    groups: [analytics, sf::ops]\n    privileges: [USAGE]\n"
       "default policies:\n"
       "  - path: '**'\n    target type: TABLE\n    connector-managed: true\n"
       "    groups: [analytics]\n    privileges: [SELECT]\n"},
      {"a group is matched with its connector prefix", Op::RenameGroup, "ops", "x",
       "policies:\n  - groups: [sf::ops]\n    privileges: [USAGE]\n", false,
       "policies:\n  - groups: [sf::ops]\n    privileges: [USAGE]\n"},
      {"a rename keeps an empty list empty", Op::RenameUser, "alice", "alicia",
       "policies:\n  - users: []\n    privileges: [USAGE]\n", false,
       "policies:\n  - users: []\n    privileges: [USAGE]\n"},
      {"removing the only user of a policy without groups drops it", Op::RemoveUser, "bob", "",
       "policies:\n"
       "  - users: [bob]\n    privileges: [USAGE]\n"
       "  - users: [alice]\n    privileges: [USAGE]\n",
       true, "policies:\n  - users: [alice]\n    privileges: [USAGE]\n"},
      {"removing the only user of a policy with groups drops its users key", Op::RemoveUser, "bob",
       "", "policies:\n  - users: [bob]\n    groups: [analysts]\n    privileges: [USAGE]\n", true,
       "policies:\n  - groups: [analysts]\n    privileges: [USAGE]\n"},
      {"removing a user edits default policies and leaves a group of that name", Op::RemoveUser,
       "bob", "",
       "policies:\n"
       "  - users: [alice, bob]\n    groups: [bob]\n    privileges: [USAGE]\n"
       "default policies:\n"
       "  - path: '*'\n    target type: SCHEMA\n    users: [bob]\n    privileges: [USAGE]\n"
       "  - path: '*'\n    target type: SCHEMA\n    users: [bob]\n    groups: [bob]\n"
       "    privileges: [USAGE]\n",
       true,
       "policies:\n"
       "  - users: [alice]\n    groups: [bob]\n    privileges: [USAGE]\n"
       "default policies:\n"
       "  - path: '*'\n    target type: SCHEMA\n    groups: [bob]\n    privileges: [USAGE]\n"},
      {"a removal drops every element without lists, also one that did not list the name",
       Op::RemoveUser, "bob", "",
       "policies:\n"
       "  - users: [alice, bob]\n    privileges: [USAGE]\n"
       "  - description: nobody\n    privileges: [USAGE]\n"
       "  - description: empty list\n    users: []\n    privileges: [USAGE]\n",
       true,
       "policies:\n"
       "  - users: [alice]\n    privileges: [USAGE]\n"
       "  - description: empty list\n    users: []\n    privileges: [USAGE]\n"},
      {"a removal that finds nothing still drops elements without lists", Op::RemoveUser, "dave",
       "",
       "policies:\n"
       "  - users: [alice]\n    privileges: [USAGE]\n"
       "  - description: nobody\n    privileges: [USAGE]\n",
       false, "policies:\n  - users: [alice]\n    privileges: [USAGE]\n"},
      {"removing the last group leaves the users", Op::RemoveGroup, "analysts", "",
       "policies:\n  - users: [alice]\n    groups: [analysts]\n    privileges: [USAGE]\n"
       "default policies:\n"
       "  - path: '*'\n    target type: SCHEMA\n    groups: [analysts]\n    privileges: [USAGE]\n",
       true, "policies:\n  - users: [alice]\n    privileges: [USAGE]\n"},
      {"removed policies that become equal merge", Op::RemoveGroup, "analysts", "",
       "policies:\n"
       "  - users: [alice]\n    groups: [analysts]\n    privileges: [USAGE]\n"
       "  - users: [alice]\n    privileges: [USAGE]\n",
       true, "policies:\n  - users: [alice]\n    privileges: [USAGE]\n"},
      {"a group removal leaves a user of that name", Op::RemoveGroup, "alice", "",
       "policies:\n  - users: [alice]\n    privileges: [USAGE]\n", false,
       "policies:\n  - users: [alice]\n    privileges: [USAGE]\n"},
      {"a document without policies", Op::RemoveGroup, "analysts", "", "", false, ""},
  };
  for (const auto& c : cases) {
    // Each row parses a document of its own, because the edit works in place.
    YamlAssetDoc doc = doc_of(c.before);
    // The edit happens inside this check, so it has to come before the comparison below. EXPECT
    // lets the loop go on, and one run reports every failing row by its name.
    EXPECT_EQ(run_doc_edit(c.op, doc, c.target, c.new_name), c.changed) << c.name;
    EXPECT_EQ(doc, doc_of(c.after)) << c.name;
  }
}

// The place of an element follows from its content, so a rename can move it: a_user stood before
// m_user, and as z_user it is written after. The text is compared here because the order of the
// output is the point.
TEST(AssetDocEdits, ReorderedElementsAreWrittenInTheirNewOrder) {
  YamlAssetDoc doc = doc_of(
      "policies:\n"
      "  - users: [a_user]\n    privileges: [USAGE]\n"
      "  - users: [m_user]\n    privileges: [USAGE]\n");
  ASSERT_TRUE(rename_user_in_asset_doc(doc, "a_user", "z_user"));
  // The writer gives each list entry a line of its own and spells the identifier block just as
  // kIdentifier does, which is why that constant can serve as expected output as well as input.
  EXPECT_EQ(files::to_yaml(doc), kIdentifier +
                                     "policies:\n"
                                     "  - users:\n"
                                     "      - m_user\n"
                                     "    privileges:\n"
                                     "      - USAGE\n"
                                     "  - users:\n"
                                     "      - z_user\n"
                                     "    privileges:\n"
                                     "      - USAGE\n");
}

// The asset files need no project handle: a project directory made the working directory.
using AssetConfigFiles = users::fixtures::ProjectDirTest;

// Files count by extension, .yaml or .yml, at different depths below assets, and the map's keys
// are paths relative to the project. Both files carry the same identifier, so the reader neither
// merges documents for one asset nor compares an identifier with the file's path.
TEST_F(AssetConfigFiles, ReadsEveryAssetFileByItsSearchPath) {
  write("assets/sf/DB.yaml", kIdentifier);
  write("assets/sf/DB/S.yml", kIdentifier + "policies:\n  - users: [alice]\n");
  // Neither this file nor the next holds an identifier, so the call would throw if the reader
  // tried to parse one of them. The first is ruled out by its extension, the second by its
  // directory.
  write("assets/notes.txt", "not an asset file\n");
  write("other/x.yaml", "not: assets\n");
  AssetConfigs configs = read_asset_configs(project::working_directory());
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs.at("assets/sf/DB.yaml"), doc_of(""));
  EXPECT_EQ(configs.at("assets/sf/DB/S.yml"), doc_of("policies:\n  - users: [alice]\n"));
}

// A project without an assets directory is a normal state, not a read failure. The reader returns
// an empty map, and the planning functions and the apply step must accept it as well.
TEST_F(AssetConfigFiles, NoAssetsDirectoryReadsNothing) {
  EXPECT_TRUE(read_asset_configs(project::working_directory()).empty());
  EXPECT_NO_THROW(edit::apply_file_changes(
      changes_for_rename_user_in_asset_configs(project::working_directory(), "a", "b")));
  EXPECT_NO_THROW(edit::apply_file_changes(
      changes_for_remove_group_from_asset_configs(project::working_directory(), "g")));
}

// The messages run from the outer one, which names the file, to the cause. "Problem parsing"
// stands for content that was read but is no asset document, "problem reading" for a path the
// system would not let be read.
TEST_F(AssetConfigFiles, ReadFailuresNameTheFile) {
  struct Case {
    std::string name;
    std::function<void()> make;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"no document",
       [&] { write("assets/b.yaml", "# nothing yet\n"); },
       {"problem parsing assets/b.yaml", "unable to parse configuration"}},
      {"no identifier",
       [&] { write("assets/b.yaml", "policies: []\n"); },
       {"problem parsing assets/b.yaml", "missing field `identifier` at line 1 column 1"}},
      {"a dangling link",
       [&] {
         // The directory must exist before a link can be made in it. The link's target is resolved
         // from the link's own directory, so it means assets/missing.yaml, which is absent: the
         // directory walk meets the entry, and opening it fails.
         stdfs::create_directories("assets");
         stdfs::create_symlink("missing.yaml", "assets/b.yaml");
       },
       {"problem reading assets/b.yaml", "No such file or directory (os error 2)"}},
      {"a directory named like a file",
       [&] { write("assets/b.yaml/x.txt", "x\n"); },
       {"problem reading assets/b.yaml", "Is a directory (os error 21)"}},
  };
  for (const auto& c : cases) {
    // The cases make b.yaml a file, a link and a directory in turn, so a leftover of one would get
    // in the way of the next.
    stdfs::remove_all("assets");
    // A valid file that sorts before b.yaml shows that the error names the file at fault and not
    // simply the first one.
    write("assets/a.yaml", kIdentifier + "policies:\n  - users: [alice]\n");
    c.make();
    EXPECT_EQ(test::error_messages([] { read_asset_configs(project::working_directory()); }),
              c.messages)
        << c.name;
  }
}

TEST_F(AssetConfigFiles, SyntaxErrorIsAParseProblemOfThatFile) {
  write("assets/a.yaml", "identifier: [unclosed\n");
  auto messages = test::error_messages([] { read_asset_configs(project::working_directory()); });
  // The second message is the YAML parser's own, so only its presence is pinned and not its
  // wording.
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], "problem parsing assets/a.yaml");
}

// Which files each file operation rewrites, and with what text; every other file keeps its bytes.
TEST_F(AssetConfigFiles, FileOperationsRewriteExactlyTheChangedFiles) {
  // The comment line is there to be lost: a rewrite prints the parsed document, which holds no
  // comments, so none of the expected texts below contains it.
  const std::string db = kIdentifier +
                         "# granted by hand\n"
                         "policies:\n"
                         "  - users: [alice]\n    groups: [analysts]\n    privileges: [USAGE]\n";
  // Written in flow style, so a rewrite is visible in the layout as well as in the names. It lists
  // a group and no user, hence only the two group operations touch it.
  const std::string schema =
      "identifier: {name: DB/S, asset type: SCHEMA, connector: sf, id: db.s}\n"
      "default policies:\n"
      "  - {path: '*', target type: TABLE, groups: [analysts], privileges: [SELECT]}\n";
  // Lists nobody, so no operation may rewrite it. Its trailing comment would vanish in a rewrite
  // and so betray one that changed nothing else.
  const std::string table =
      "identifier: {name: DB/S/T, connector: sf, id: db.s.t}  # no grants yet\n";
  struct Case {
    std::string name;
    std::function<void()> run;
    std::map<std::string, std::string> rewritten;  // path -> new text
  };
  // When analysts is removed, DB.yaml keeps its policy because alice is still in it. The only
  // default policy of S.yml has no grantee left, so it goes, and the key "default policies" goes
  // with it; the file itself stays with its identifier.
  const std::vector<Case> cases = {
      {"rename user",
       [] {
         edit::apply_file_changes(changes_for_rename_user_in_asset_configs(
             project::working_directory(), "alice", "alicia"));
       },
       {{"assets/sf/DB.yaml", kIdentifier + "policies:\n"
                                            "  - users:\n"
                                            "      - alicia\n"
                                            "    groups:\n"
                                            "      - analysts\n"
                                            "    privileges:\n"
                                            "      - USAGE\n"}}},
      {"rename group",
       [] {
         edit::apply_file_changes(changes_for_rename_group_in_asset_configs(
             project::working_directory(), "analysts", "analytics"));
       },
       {{"assets/sf/DB.yaml", kIdentifier + "policies:\n"
                                            "  - users:\n"
                                            "      - alice\n"
                                            "    groups:\n"
                                            "      - analytics\n"
                                            "    privileges:\n"
                                            "      - USAGE\n"},
        {"assets/sf/DB/S.yml",
         "identifier:\n"
         "  name: DB/S\n"
         "  asset type: SCHEMA\n"
         "  connector: sf\n"
         "  id: db.s\n"
         "default policies:\n"
         "  - path: \"*\"\n"
         "    target type: TABLE\n"
         "    groups:\n"
         "      - analytics\n"
         "    privileges:\n"
         "      - SELECT\n"}}},
      {"remove user",
       [] {
         edit::apply_file_changes(
             changes_for_remove_user_from_asset_configs(project::working_directory(), "alice"));
       },
       {{"assets/sf/DB.yaml", kIdentifier + "policies:\n"
                                            "  - groups:\n"
                                            "      - analysts\n"
                                            "    privileges:\n"
                                            "      - USAGE\n"}}},
      {"remove group",
       [] {
         edit::apply_file_changes(
             changes_for_remove_group_from_asset_configs(project::working_directory(), "analysts"));
       },
       {{"assets/sf/DB.yaml", kIdentifier + "policies:\n"
                                            "  - users:\n"
                                            "      - alice\n"
                                            "    privileges:\n"
                                            "      - USAGE\n"},
        {"assets/sf/DB/S.yml",
         "identifier:\n"
         "  name: DB/S\n"
         "  asset type: SCHEMA\n"
         "  connector: sf\n"
         "  id: db.s\n"}}},
      {"rename of a name no file lists",
       [] {
         edit::apply_file_changes(changes_for_rename_user_in_asset_configs(
             project::working_directory(), "dave", "david"));
       },
       {}},
      {"removal of a name no file lists",
       [] {
         // A group's name includes its connector prefix, and no file here lists sf::ops.
         edit::apply_file_changes(
             changes_for_remove_group_from_asset_configs(project::working_directory(), "sf::ops"));
       },
       {}},
  };
  // An operation leaves rewritten files behind, so every case starts again from the three original
  // texts.
  for (const auto& c : cases) {
    stdfs::remove_all("assets");
    write("assets/sf/DB.yaml", db);
    write("assets/sf/DB/S.yml", schema);
    write("assets/sf/DB/S/T.yaml", table);
    // The snapshot is taken before the run and then overlaid with the expected rewrites. Comparing
    // the whole map also catches a file that was created, deleted or rewritten without need.
    auto expected = files_on_disk();
    for (const auto& [path, text] : c.rewritten) expected[path] = text;

    c.run();
    EXPECT_EQ(files_on_disk(), expected) << c.name;
    // The rewritten files read back with the reader they came from.
    EXPECT_NO_THROW(read_asset_configs(project::working_directory())) << c.name;
  }
}

// The name is found, so the file counts as changed and is printed anew although its content is the
// same. The flow-style policies come back in block style, which makes the bytes differ while both
// texts parse to equal documents.
TEST_F(AssetConfigFiles, ARenameToItsOwnNameNormalisesTheLayoutOnly) {
  const std::string text = kIdentifier + "policies: [{users: [alice], privileges: [USAGE]}]\n";
  write("assets/a.yaml", text);
  edit::apply_file_changes(
      changes_for_rename_user_in_asset_configs(project::working_directory(), "alice", "alice"));
  EXPECT_NE(read("assets/a.yaml"), text);
  EXPECT_EQ(parse_asset_doc(read("assets/a.yaml")), parse_asset_doc(text));
}

TEST_F(AssetConfigFiles, APlanWritesNothing) {
  const std::string text = kIdentifier + "policies:\n  - users: [alice]\n";
  write("assets/a.yaml", text);
  edit::FileChanges plan =
      changes_for_rename_user_in_asset_configs(project::working_directory(), "alice", "alicia");
  // Stops the test here if the plan is empty, since the lines below index its first entry.
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(plan[0].path, "assets/a.yaml");
  // The content is optional, so it is checked before it is dereferenced.
  ASSERT_TRUE(plan[0].content.has_value());
  EXPECT_EQ(parse_asset_doc(*plan[0].content), doc_of("policies:\n  - users: [alicia]\n"));
  // The plan already holds the new text while the file still has the old one; only applying the
  // plan would bring them together.
  EXPECT_EQ(read("assets/a.yaml"), text);
}

TEST_F(AssetConfigFiles, PlansListFilesInPathOrder) {
  // The files are created in an order that differs from the expected one, so a plan in creation
  // order would fail. Each lists g, and so each belongs in the plan.
  for (const std::string path : {"assets/z.yaml", "assets/a/b.yaml", "assets/m.yml"}) {
    write(path, kIdentifier + "policies:\n  - groups: [g]\n");
  }
  std::vector<std::string> order;
  for (const auto& change :
       changes_for_remove_group_from_asset_configs(project::working_directory(), "g")) {
    order.push_back(change.path.string());
  }
  // Whole relative paths are compared: "a/b.yaml" comes before "m.yml" although it lies one
  // directory deeper.
  EXPECT_EQ(order, (std::vector<std::string>{"assets/a/b.yaml", "assets/m.yml", "assets/z.yaml"}));
}

// Every file is parsed before the first is written: one broken file stops each operation with
// no file changed.
TEST_F(AssetConfigFiles, AParseErrorAnywhereChangesNoFile) {
  const std::vector<std::pair<std::string, std::function<void()>>> operations = {
      {"rename user",
       [] {
         edit::apply_file_changes(changes_for_rename_user_in_asset_configs(
             project::working_directory(), "alice", "alicia"));
       }},
      {"rename group",
       [] {
         edit::apply_file_changes(
             changes_for_rename_group_in_asset_configs(project::working_directory(), "g", "h"));
       }},
      {"remove user",
       [] {
         edit::apply_file_changes(
             changes_for_remove_user_from_asset_configs(project::working_directory(), "alice"));
       }},
      {"remove group",
       [] {
         edit::apply_file_changes(
             changes_for_remove_group_from_asset_configs(project::working_directory(), "g"));
       }},
  };
  // Files a and c list both alice and g, so each operation has work on either side of the broken
  // file. Had an operation written file by file, a.yaml would be changed before b.yaml was parsed.
  write("assets/a.yaml", kIdentifier + "policies:\n  - users: [alice]\n    groups: [g]\n");
  write("assets/b.yaml", "identifier:\n  name: B\n");
  write("assets/c.yaml", kIdentifier + "policies:\n  - users: [alice]\n    groups: [g]\n");
  // One snapshot serves all four operations because none of them may change a file.
  const auto before = files_on_disk();
  for (const auto& [name, run] : operations) {
    EXPECT_EQ(test::error_messages(run),
              (std::vector<std::string>{"problem parsing assets/b.yaml",
                                        "missing field `connector` at line 2 column 3"}))
        << name;
    EXPECT_EQ(files_on_disk(), before) << name;
  }
}

}  // namespace
}  // namespace corbel::core::config::assets
