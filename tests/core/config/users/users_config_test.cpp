/*
 * Checks how user files are found, read, written and validated, using real files in a project
 * directory. The path search feeds the reader, which gives a map from path to user, and validation
 * compares that map with the project's connectors, the known groups and the users of a graph or of
 * the last fetch. Findings are gathered into one error whose text is compared in full, so their
 * order, their count and the line and column numbers all matter. Small helpers build the file
 * texts and the expected messages, and the tables clear the users directory before each row so
 * that no file carries over.
 */
#include "core/config/users/users_config.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "common/yaml/yaml_error.hpp"
#include "core/config/users/error_list.hpp"
#include "core/config/users/project_fixture.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/project/paths.hpp"
#include "support/unprivileged.hpp"
#include "support/user_file_writer.hpp"

namespace corbel::core::config::users {
namespace {

using fixtures::LocalUser;
using fixtures::ProjectDirTest;

// The count is passed in as words because the message uses "1 error" for one finding and the
// plural for more.
std::string invalid_users_text(const std::string& count, const ErrorList& findings) {
  return "invalid user configuration: (" + count + ")\n" + format_error_list(findings);
}

std::string user_file(const std::string& name, const std::vector<LocalUser>& identifiers,
                      const std::vector<std::string>& member_of = {}) {
  std::string text = "name: " + name + "\nidentifiers:";
  // A bare key with nothing after it is null in YAML, so an empty mapping has to be spelled out.
  if (identifiers.empty()) text += " {}";
  text += "\n";
  // Values go in unquoted, so callers must pass plain text. A name such as true, which YAML may
  // read as a boolean, would need quotes.
  for (const auto& [connector, local] : identifiers) text += "  " + connector + ": " + local + "\n";
  // Without groups the key is left out altogether, so such rows also cover files that have no
  // "member of" line.
  if (!member_of.empty()) {
    text += "member of:\n";
    for (const auto& g : member_of) text += "  - " + g + "\n";
  }
  return text;
}

// Turns an error into its text, so that a table can compare failures and successes in the same
// way. The fixed text for success cannot be mistaken for one of the expected messages.
std::string what_of(const std::function<void()>& body) {
  try {
    body();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

class UserConfigFiles : public ProjectDirTest {};

// The search goes down through subdirectories and takes in hidden files. A name need not end in
// exactly .yaml or .yml, as users/a.y.html shows, but upper-case .YAML does not count, and neither
// does a file outside users/. Order is by character: a.y.html comes before a.yaml because a dot
// sorts before a letter.
TEST_F(UserConfigFiles, PathsAreYamlLikeFilesAtAnyDepthInNameOrder) {
  // Written out of order on purpose of the check below, which expects sorted paths whatever the
  // order of creation.
  for (const std::string path :
       {"users/b.yml", "users/a.yaml", "users/a.y.html", "users/alice.json", "users/.hidden.yaml",
        "users/team/bob.yaml", "users/team/deep/carol.yaml", "users/A.YAML", "other/x.yaml",
        "users.yaml"}) {
    write(path, "name: x\nidentifiers: {}\n");
  }
  std::vector<std::string> found;
  for (const auto& item : get_user_config_paths(project::working_directory()).collect()) {
    // An item may carry an error in place of a usable path, so this must hold before the path is
    // read.
    ASSERT_FALSE(item.error) << *item.error;
    found.push_back(item.path.string());
  }
  EXPECT_EQ(found, (std::vector<std::string>{"users/.hidden.yaml", "users/a.y.html", "users/a.yaml",
                                             "users/b.yml", "users/team/bob.yaml",
                                             "users/team/deep/carol.yaml"}));
}

// A project without a users directory is a valid one with no users, so neither the search nor the
// reader raises an error.
TEST_F(UserConfigFiles, NoUsersDirectoryMeansNoFiles) {
  EXPECT_TRUE(get_user_config_paths(project::working_directory()).collect().empty());
  EXPECT_TRUE(read_user_config_files(get_user_config_paths(project::working_directory()),
                                     project::working_directory())
                  .empty());
}

// Later documents in the file do not reach the result. The group list b, a, b equals the pair a
// and b, so order and repeats in the file carry no meaning.
TEST_F(UserConfigFiles, ReadsTheFirstDocument) {
  write("users/alice.yaml",
        "name: Alice\nidentifiers:\n  snowflake: ALICE\nmember of: [b, a, b]\n"
        "---\nname: Other\nidentifiers: {}\n");
  UserYaml alice = read_user_config_file("users/alice.yaml", project::working_directory());
  EXPECT_EQ(alice, (UserYaml{"Alice", {{"snowflake", "ALICE"}}, {"a", "b"}}));
}

TEST_F(UserConfigFiles, ReadFailures) {
  struct Case {
    std::string name;
    std::optional<std::string> text;  // none: no file
    std::string message;
  };
  const std::vector<Case> cases = {
      {"missing file", std::nullopt, "No such file or directory (os error 2)"},
      {"empty file", "", "users/u.yaml: unable to parse configuration"},
      {"comments only", "# nobody yet\n", "users/u.yaml: unable to parse configuration"},
      {"no name", "identifiers: {}\n", "users/u.yaml: missing field `name` at line 1 column 1"},
      {"second document not a user", "name: a\nidentifiers: {}\n---\nidentifiers: {}\n",
       "users/u.yaml: missing field `name` at line 4 column 1"},
  };
  for (const auto& c : cases) {
    // Clears the file of the row before, which the missing-file row relies on.
    std::filesystem::remove_all("users");
    if (c.text) write("users/u.yaml", *c.text);
    EXPECT_EQ(what_of([] { read_user_config_file("users/u.yaml", project::working_directory()); }),
              c.message)
        << c.name;
  }
  // Malformed YAML raises its own error type. The type is what is checked here, not the wording.
  write("users/u.yaml", "name: [a\n");
  EXPECT_THROW(read_user_config_file("users/u.yaml", project::working_directory()), yaml::Error);
}

// Both b.yaml and c.yaml are bad, but the error names b.yaml alone: files are read in path order
// and the first failure ends the read, so no partial result comes back.
TEST_F(UserConfigFiles, ReadingAllStopsAtTheFirstBadFile) {
  write("users/a.yaml", user_file("A", {}));
  write("users/b.yaml", "");
  write("users/c.yaml", "not: [valid\n");
  EXPECT_EQ(what_of([] {
              read_user_config_files(get_user_config_paths(project::working_directory()),
                                     project::working_directory());
            }),
            "users/b.yaml: unable to parse configuration");

  std::filesystem::remove("users/b.yaml");
  std::filesystem::remove("users/c.yaml");
  write("users/team/d.yml", user_file("D", {{"sf", "D"}}));
  UserConfig config = read_user_config_files(get_user_config_paths(project::working_directory()),
                                             project::working_directory());
  // Keys are paths relative to the project, subdirectory included, and not user names.
  EXPECT_EQ(config, (UserConfig{{"users/a.yaml", UserYaml{"A", {}, {}}},
                                {"users/team/d.yml", UserYaml{"D", {{"sf", "D"}}, {}}}}));
}

// A directory that cannot be listed must fail the read. Skipping it would make its users look as
// if they had no files.
TEST_F(UserConfigFiles, UnreadableDirectoryEndsTheRead) {
  if (test::ran_as_unprivileged_user()) return;
  // Root can list a directory whatever its mode bits say, so the failure could not be provoked.
  if (::geteuid() == 0) GTEST_SKIP() << "directory permissions do not bind root";
  write("users/locked/a.yaml", user_file("A", {}));
  std::filesystem::permissions("users/locked", std::filesystem::perms::none);
  // The message is kept and compared after the permissions are restored, so a failed check cannot
  // leave the directory locked.
  std::string message = what_of([] {
    read_user_config_files(get_user_config_paths(project::working_directory()),
                           project::working_directory());
  });
  // Without this, clearing away the test directory would fail, because a locked directory cannot
  // be listed or emptied.
  std::filesystem::permissions("users/locked", std::filesystem::perms::owner_all);
  EXPECT_EQ(message, "unable to read directory users/locked: Permission denied (os error 13)");
}

// Whatever the writer puts in the file, the reader must give back an equal user. This is checked
// with identities on two connectors and then with as little as a user can hold.
TEST_F(UserConfigFiles, WriteReplacesTheFileAndReadsBack) {
  write("users/alice.yaml", std::string(4096, '#') + "\n");
  UserYaml alice{"Alice", {{"snowflake", "ALICE"}, {"tableau", "alice@example.com"}}, {"z", "a"}};
  test::write_user_config_file("users/alice.yaml", alice);
  EXPECT_EQ(read_user_config_file("users/alice.yaml", project::working_directory()), alice);

  // Unquoted, this name could be read as a boolean, so reading it back as text depends on the
  // writer's quoting.
  UserYaml bare{"true", {}, {}};  // a name that needs quoting, no identifiers
  test::write_user_config_file("users/alice.yaml", bare);
  const std::string text = read("users/alice.yaml");
  // The key has to be in the file even when there are no identifiers to list under it.
  EXPECT_NE(text.find("identifiers"), std::string::npos) << text;
  EXPECT_EQ(read_user_config_file("users/alice.yaml", project::working_directory()), bare);
}

// The writer does not create parent directories. It fails with the system's message and leaves
// nothing behind, not even the users directory.
TEST_F(UserConfigFiles, WriteNeedsAnExistingDirectory) {
  EXPECT_EQ(what_of([] {
              test::write_user_config_file("users/new/bob.yaml", UserYaml{"Bob", {}, {}});
            }),
            "No such file or directory (os error 2)");
  EXPECT_FALSE(std::filesystem::exists("users"));
}

// Shared setup for validation: two connectors, two known groups and a graph that each test fills
// with its own users. The group snowflake::ADMIN belongs to a connector, which the membership rule
// needs, while analysts does not.
class GetValidatedUserConfig : public ProjectDirTest {
 protected:
  // A project with connectors snowflake and tableau; graph_ becomes a graph holding `users`.
  project::Corbel project(const std::vector<LocalUser>& users) {
    graph_ = graph_with_users(users);
    return project_with({"snowflake", "tableau"});
  }
  // Replaced by each call of project(), so that call has to come before the statement that passes
  // the graph to validation.
  graph::AccessGraph graph_;
  const GroupConfig groups_ = {GroupYaml{"analysts", {}, {}, {}},
                               GroupYaml{"snowflake::ADMIN", {}, {}, {}}};
};

// The valid case meets all the rules at once: each identity is in the graph, each graph user is
// claimed by one file, and Bob, a member of snowflake::ADMIN, has a snowflake identity.
TEST_F(GetValidatedUserConfig, ValidFilesAreReturnedAsRead) {
  write("users/alice.yaml",
        user_file("Alice", {{"snowflake", "ALICE"}, {"tableau", "alice"}}, {"analysts"}));
  write("users/team/bob.yml", user_file("Bob", {{"snowflake", "BOB"}}, {"snowflake::ADMIN"}));
  auto corbel = project({{"snowflake", "ALICE"}, {"tableau", "alice"}, {"snowflake", "BOB"}});
  UserConfig config = get_validated_user_config(corbel, graph_, groups_);
  EXPECT_EQ(config, read_user_config_files(get_user_config_paths(project::working_directory()),
                                           project::working_directory()));
  // Keeps the comparison above from passing on two empty maps.
  EXPECT_EQ(config.size(), 2u);
}

// Having no files is fine as long as the graph has no users. Otherwise each unclaimed graph user
// is a finding of its own, so two users give two errors.
TEST_F(GetValidatedUserConfig, WithoutUserFiles) {
  auto empty = project({});
  EXPECT_TRUE(get_validated_user_config(empty, graph_, groups_).empty());

  auto with_users = project({{"snowflake", "ALICE"}, {"tableau", "alice"}});
  EXPECT_EQ(what_of([&] { get_validated_user_config(with_users, graph_, groups_); }),
            invalid_users_text("2 errors",
                               {"missing configuration for snowflake user ALICE; `corbel fetch` "
                                "writes a user file for each platform user that has none",
                                "missing configuration for tableau user alice; `corbel fetch` "
                                "writes a user file for each platform user that has none"}));
}

TEST_F(GetValidatedUserConfig, EachBrokenRuleHasItsMessage) {
  // One row per rule: the files, the users in the graph and the exact findings. Rows that test a
  // single rule keep the rest valid, for example by putting an identity's user in the graph, so
  // that no other finding joins in.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // path, text
    std::vector<LocalUser> graph_users;
    std::string count;
    ErrorList findings;
  };
  // A repeated name is compared with the path stored last, so three files give a with b and then b
  // with c. An identity is tested against the graph at its first use; later uses count as
  // duplicates. With bob in the file and BOB in the graph there are two findings, since the file's
  // identity matches nobody and BOB stays unclaimed. In the last row users/a.yaml claims ZED,
  // users/z.yaml adds four findings, with snowflake before tableau although its file lists them
  // the other way round, and the unclaimed tableau user comes last, which makes five.
  const std::vector<Case> cases = {
      {"same name in two files",
       {{"users/a.yaml", user_file("Alice", {})}, {"users/b.yaml", user_file("Alice", {})}},
       {},
       "1 error",
       {"duplicate corbel name found: Alice exists in users/a.yaml and users/b.yaml"}},
      {"same name in three files names the path stored before each time",
       {{"users/a.yaml", user_file("Alice", {})},
        {"users/b.yaml", user_file("Alice", {})},
        {"users/c.yaml", user_file("Alice", {})}},
       {},
       "2 errors",
       {"duplicate corbel name found: Alice exists in users/a.yaml and users/b.yaml",
        "duplicate corbel name found: Alice exists in users/b.yaml and users/c.yaml"}},
      {"names that differ only by case are one person in two files",
       {{"users/Carol@Example.COM.yaml", user_file("Carol@Example.COM", {{"snowflake", "CAROL"}})},
        {"users/carol@example.com.yaml", user_file("carol@example.com", {{"tableau", "carol"}})}},
       {{"snowflake", "CAROL"}, {"tableau", "carol"}},
       "1 error",
       {"user names that differ only by case: Carol@Example.COM in users/Carol@Example.COM.yaml "
        "and carol@example.com in users/carol@example.com.yaml; the platforms take them for one "
        "person, so keep one file with every identity and group of both"}},
      {"identity in two files is tested against the graph once",
       {{"users/a.yaml", user_file("A", {{"snowflake", "X"}})},
        {"users/b.yaml", user_file("B", {{"snowflake", "X"}})}},
       {{"snowflake", "X"}},
       "1 error",
       {"duplicate configuration found for snowflake user X: exists in users/a.yaml and "
        "users/b.yaml"}},
      {"identity in two files and unknown to the graph",
       {{"users/a.yaml", user_file("A", {{"snowflake", "X"}})},
        {"users/b.yaml", user_file("B", {{"snowflake", "X"}})}},
       {},
       "2 errors",
       {"invalid identifier in users/a.yaml: snowflake doesn't have a user identified as \"X\"",
        "duplicate configuration found for snowflake user X: exists in users/a.yaml and "
        "users/b.yaml"}},
      {"identifier equal to a platform user's but for case",
       {{"users/a.yaml", user_file("A", {{"snowflake", "bob"}})}},
       {{"snowflake", "BOB"}},
       "2 errors",
       {"invalid identifier in users/a.yaml: snowflake doesn't have a user identified as \"bob\" "
        "at line 3 column 14; did you mean `BOB`?",
        "missing configuration for snowflake user BOB; `corbel fetch` writes a user file for each "
        "platform user that has none"}},
      {"connector the project does not have",
       {{"users/a.yaml", user_file("A", {{"dbt", "A"}})}},
       {},
       "2 errors",
       {"invalid connector in users/a.yaml: dbt is doesn't exist in your project configuration",
        "invalid identifier in users/a.yaml: dbt doesn't have a user identified as \"A\""}},
      {"group names compare exactly",
       {{"users/a.yaml", user_file("A", {}, {"Analysts", "analysts", "ADMIN"})}},
       {},
       "2 errors",
       {"invalid group name in users/a.yaml: group config doesn't specify a group called "
        "\"ADMIN\" at line 6 column 5",
        "invalid group name in users/a.yaml: group config doesn't specify a group called "
        "\"Analysts\" at line 4 column 5; did you mean `analysts`?"}},
      {"member of a connector's own group without an identity on that connector",
       {{"users/a.yaml", user_file("A", {{"tableau", "a"}}, {"snowflake::ADMIN"})}},
       {{"tableau", "a"}},
       "1 error",
       {"invalid group membership in users/a.yaml: A is a member of snowflake::ADMIN but has no "
        "identity on the connector snowflake; add the user's snowflake name under `identifiers` "
        "(corbel does not create platform users)"}},
      {"graph user claimed by no file",
       {{"users/a.yaml", user_file("A", {{"snowflake", "A"}})}},
       {{"snowflake", "A"}, {"tableau", "b"}},
       "1 error",
       {"missing configuration for tableau user b; `corbel fetch` writes a user file for each "
        "platform user that has none"}},
      {"every rule at once, files in path order, leftovers last",
       {{"users/z.yaml", user_file("Zed", {{"tableau", "zed"}, {"snowflake", "ZED"}}, {"nope"})},
        {"users/a.yaml", user_file("Zed", {{"snowflake", "ZED"}})}},
       {{"snowflake", "ZED"}, {"tableau", "other"}},
       "5 errors",
       {"duplicate corbel name found: Zed exists in users/a.yaml and users/z.yaml",
        "duplicate configuration found for snowflake user ZED: exists in users/a.yaml and "
        "users/z.yaml",
        "invalid identifier in users/z.yaml: tableau doesn't have a user identified as \"zed\"",
        "invalid group name in users/z.yaml: group config doesn't specify a group called "
        "\"nope\" at line 6 column 5",
        "missing configuration for tableau user other; `corbel fetch` writes a user file for each "
        "platform user that has none"}},
  };
  for (const auto& c : cases) {
    // Validation reads whatever is under users/, so a file left from the row before would add
    // findings of its own.
    std::filesystem::remove_all("users");
    for (const auto& [path, text] : c.files) write(path, text);
    // Also sets graph_ to this row's users, which the next statement relies on.
    auto corbel = project(c.graph_users);
    EXPECT_EQ(what_of([&] { get_validated_user_config(corbel, graph_, groups_); }),
              invalid_users_text(c.count, c.findings))
        << c.name;
  }
}

// A failing validation must leave no trace. The file breaks several rules, which makes sure that
// the error path is the one taken.
TEST_F(GetValidatedUserConfig, ValidationChangesNothingOnDisk) {
  const std::string text = user_file("A", {{"dbt", "A"}}, {"nope"});
  write("users/a.yaml", text);
  auto corbel = project({});
  EXPECT_THROW(get_validated_user_config(corbel, graph_, groups_), Error);
  EXPECT_EQ(read("users/a.yaml"), text);
  std::vector<std::string> entries;
  // Lists the whole project directory, so a stray temporary or log file would show up too. The
  // order is fixed because each level has a single entry and a directory is visited before its
  // contents.
  for (const auto& e : std::filesystem::recursive_directory_iterator(".")) {
    entries.push_back(e.path().string());
  }
  EXPECT_EQ(entries, (std::vector<std::string>{"./users", "./users/a.yaml"}));
}

// The check a fetch runs against the last graph's accounts: identities of connectors that graph
// was read from are tested against its users, every one of its users must be claimed, and the
// rules that need no graph hold whatever the last graph was.
TEST_F(GetValidatedUserConfig, AFetchChecksTheFilesAgainstTheLastGraph) {
  // Like the table above, but with the accounts of the last fetch in place of a graph, and with
  // rows that expect success.
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // path, text
    // The users known then, followed by the connectors they were read from. The second part
    // decides which identities are tested, so a connector missing from it is not treated as one
    // without users.
    LastFetchAccounts last;
    std::string expected;  // the error text, or "(no error)"
  };
  // ZOE is reported because snowflake is among the connectors read, while u1 passes in the next
  // row because tableau is not. A last-graph user that no file claims is no error here, unlike in
  // get_validated_user_config. With no last graph, neither X nor Y is looked up, and the four
  // findings come from the project's connectors, the group list and the comparison of the two
  // files.
  const std::vector<Case> cases = {
      {"files that match the last graph pass, whatever the platforms hold now",
       {{"users/a.yaml", user_file("A", {{"snowflake", "ALICE"}}, {"analysts"})}},
       {{{"snowflake", "ALICE"}}, {"snowflake"}},
       "(no error)"},
      {"an identity the last graph lacks, of a connector it was read from",
       {{"users/a.yaml", user_file("A", {{"snowflake", "ALICE"}})},
        {"users/z.yaml", user_file("Z", {{"snowflake", "ZOE"}})}},
       {{{"snowflake", "ALICE"}}, {"snowflake"}},
       invalid_users_text(
           "1 error",
           {"invalid identifier in users/z.yaml: snowflake doesn't have a user identified as "
            "\"ZOE\""})},
      {"an identity of a connector the last graph was not read from is not tested",
       {{"users/a.yaml", user_file("A", {{"snowflake", "ALICE"}, {"tableau", "u1"}})}},
       {{{"snowflake", "ALICE"}}, {"snowflake"}},
       "(no error)"},
      {"a user of the last graph that no file claims is left to the refresh",
       {{"users/a.yaml", user_file("A", {{"snowflake", "ALICE"}})}},
       {{{"snowflake", "ALICE"}, {"tableau", "u1"}}, {"snowflake", "tableau"}},
       "(no error)"},
      {"without a last graph only the rules that need no graph are checked",
       {{"users/a.yaml", user_file("A", {{"snowflake", "X"}, {"dbt", "Y"}}, {"nope"})},
        {"users/b.yaml", user_file("A", {{"snowflake", "X"}})}},
       {},
       invalid_users_text(
           "4 errors",
           {"invalid connector in users/a.yaml: dbt is doesn't exist in your project "
            "configuration",
            "invalid group name in users/a.yaml: group config doesn't specify a group called "
            "\"nope\" at line 6 column 5",
            "duplicate corbel name found: A exists in users/a.yaml and users/b.yaml",
            "duplicate configuration found for snowflake user X: exists in users/a.yaml and "
            "users/b.yaml"})},
  };
  // One project serves all rows: the connectors stay the same, and the accounts are passed in
  // directly, so no graph is needed.
  auto corbel = project_with({"snowflake", "tableau"});
  for (const auto& c : cases) {
    std::filesystem::remove_all("users");
    for (const auto& [path, text] : c.files) write(path, text);
    EXPECT_EQ(what_of([&] { validate_user_config(corbel, groups_, c.last); }), c.expected)
        << c.name;
  }
}

// The last graph's accounts: every user of its translator, and every connector it holds users or
// a cual prefix of (a connector without users, such as dbt, counts too).
using LastFetch = ProjectDirTest;

// The connectors are gathered from two sources, the users and the cual prefixes. Shop has no user
// and is found through its prefix alone, so the set has three names although the graph has two
// users.
TEST_F(LastFetch, AccountsAreTheTranslatorsUsersAndConnectors) {
  auto graph = graph_with_users({{"snowflake", "ALICE"}, {"tableau", "u1"}});
  // The prefix goes in through the editor, and the accounts are then read from the translator of
  // that same graph.
  core::graph::build::GraphEditor(graph).translator().cual_prefixes.insert(std::nullopt, "shop");
  const LastFetchAccounts accounts = last_fetch_accounts(graph.translator());
  EXPECT_EQ(accounts.users, (std::set<PlatformUser>{{"snowflake", "ALICE"}, {"tableau", "u1"}}));
  EXPECT_EQ(accounts.connectors, (std::set<std::string>{"shop", "snowflake", "tableau"}));
  // An empty translator gives no connectors, which is the state in which validation leaves
  // identities untested.
  EXPECT_EQ(last_fetch_accounts(translate::Translator{}).connectors, std::set<std::string>{});
}

}  // namespace
}  // namespace corbel::core::config::users
