#include "core/config/users/user_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/config/events.hpp"
#include "core/config/users/diff_fixture.hpp"
#include "core/config/users/group_diff.hpp"
#include "core/config/users/groups_from_graph.hpp"
#include "core/config/users/identity_diff.hpp"
#include "core/config/users/membership_diff.hpp"
#include "core/config/users/user_diff.hpp"
#include "core/config/users/user_file_names.hpp"
#include "core/config/users/user_identities.hpp"
#include "core/config/users/users_config.hpp"
#include "core/graph/build/graph_build.hpp"
#include "core/graph/build/graph_editor.hpp"
#include "core/project/paths.hpp"
#include "support/error_messages.hpp"
#include "support/recording_sink.hpp"

namespace corbel::core::config::users {
namespace {

namespace stdfs = std::filesystem;
using fixtures::ConnectorData;
using fixtures::DiffProjectTest;
using fixtures::FakeConnectorSpec;
using fixtures::GroupWrites;
using fixtures::raw_group;
using fixtures::raw_user;
using model::UserIdentifier;

// A platform user whose e-mail address becomes its global name.
connectors::RawUser person(const std::string& local, const std::string& email,
                           connectors::NameSet member_of = {}) {
  return raw_user(local, {UserIdentifier::email(email)}, std::move(member_of));
}

ConnectorData data(std::vector<connectors::RawUser> users,
                   std::vector<connectors::RawGroup> groups = {}) {
  ConnectorData d;
  d.users = std::move(users);
  d.groups = std::move(groups);
  return d;
}

UserYaml record(std::string name, std::unordered_map<std::string, std::string> identifiers,
                std::set<std::string> member_of = {}) {
  return {.name = std::move(name),
          .identifiers = std::move(identifiers),
          .member_of = std::move(member_of)};
}

// The user files on disk, by path relative to the project, read with the project's reader.
using FilesOnDisk = std::map<std::string, UserYaml>;

class UserFiles : public DiffProjectTest {
 protected:
  // alice has accounts on both connectors and is in a group on each; bob only on snowflake and
  // in no group.
  std::vector<FakeConnectorSpec> first_fetch() const {
    return {{"snowflake", GroupWrites::Nested,
             data({person("ALICE", "alice@x", {"ANALYST"}), person("BOB", "bob@x")},
                  {raw_group("ANALYST", {"REPORTING"}), raw_group("REPORTING")})},
            {"tableau", GroupWrites::Flat,
             data({person("alice", "alice@x", {"Sales"})}, {raw_group("Sales")})}};
  }

  // A later fetch of the same project: the graph is rebuilt from `specs` with the identities of
  // the project's user files, checked against the graph of the fetch before, as a fetch does.
  void refetch(project::Corbel& corbel, const std::vector<FakeConnectorSpec>& specs) {
    graph::FetchedConnectorData fetched_data;
    for (const auto& spec : specs) {
      ConnectorData d = spec.data;
      d.cual_prefix = "fake://" + spec.name;
      fetched_data.emplace_back(std::move(d), spec.name);
    }
    const auto identities = configured_user_identities(corbel, graph_);
    graph_ = graph::build::from_connector_data(std::move(fetched_data), identities);
  }

  // bootstrap: groups file and user files from the graph, then the refresh.
  void bootstrap(const project::Corbel& corbel) {
    write_group_config_file(bootstrap_group_config(graph_), project::working_directory());
    write_user_docs(bootstrap_user_docs(corbel, graph_), project::working_directory());
    update_user_configs_from_graph(corbel, graph_);
  }

  FilesOnDisk files_on_disk() const {
    FilesOnDisk out;
    for (const auto& [path, user] : read_user_config_files(
             get_user_config_paths(project::working_directory()), project::working_directory())) {
      out.emplace(path.string(), user);
    }
    return out;
  }

  // Inode of every user file: a file that is rewritten gets a new one.
  std::map<std::string, ino_t> inodes() const {
    std::map<std::string, ino_t> out;
    for (const auto& [path, user] : files_on_disk()) {
      struct stat st {};
      if (::stat(path.c_str(), &st) == 0) out[path] = st.st_ino;
    }
    return out;
  }

  static std::vector<events::Event> messages(const test::RecordingSink& sink) {
    return sink.events_of<events::Event>();
  }
};

TEST(UserFileNames, SanitisedDisplayTexts) {
  const struct {
    std::string text;
    std::string sanitised;
  } cases[] = {
      {"a/b:c", "a_b_c"},
      {"x.", "x._"},
      {"...", "..._"},
      {".", "._"},
      {"..", ".._"},
      {"a//b", "a__b"},
      {"/\\?|<>:*\"+,;=[]", "_______________"},
      {"Ann Lee (ops) é@x.org", "Ann Lee (ops) é@x.org"},
      {"", ""},
      {std::string("a\0b\x1b[2K\x7f", 8), "a_b__2K_"},
      {std::string(200, 'x'), std::string(200, 'x')},
      // Longer names are cut at a character boundary and end with a hash of the whole text.
      {std::string(201, 'x'), std::string(191, 'x') + "~ce0b7927"},
      {std::string(202, 'x'), std::string(191, 'x') + "~bb10108d"},
      {std::string(190, 'x') + "éééééé", std::string(190, 'x') + "~8e5e25e5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(sanitize_file_name(c.text), c.sanitised);
  }
  EXPECT_EQ(user_file_name(NodeName::user("a/b")), stdfs::path("a_b.yaml"));
  EXPECT_EQ(user_file_name(NodeName::user("alice@x")), stdfs::path("alice@x.yaml"));
  // "." and ".." never become path steps of their own.
  EXPECT_EQ(user_file_name(NodeName::user("..")), stdfs::path(".._.yaml"));
}

TEST(UserFileNames, FreeNameSkipsTakenNames) {
  const NodeName user = NodeName::user("a/b");
  EXPECT_EQ(free_user_file_name(user, {}), stdfs::path("a_b.yaml"));
  EXPECT_EQ(free_user_file_name(user, {"a_b.yaml"}), stdfs::path("a_b (2).yaml"));
  EXPECT_EQ(free_user_file_name(user, {"a_b.yaml", "a_b (2).yaml"}), stdfs::path("a_b (3).yaml"));
  EXPECT_EQ(free_user_file_name(user, {"a_b (2).yaml"}), stdfs::path("a_b.yaml"));
}

TEST_F(UserFiles, RecordsOfEveryUserNode) {
  const project::Corbel corbel = fetched(first_fetch());
  const UserDocs expected = {
      {"alice@x.yaml", record("alice@x", {{"snowflake", "ALICE"}, {"tableau", "alice"}},
                              {"snowflake::ANALYST", "tableau::Sales"})},
      // Known on one connector only, in no group.
      {"bob@x.yaml", record("bob@x", {{"snowflake", "BOB"}})},
  };
  EXPECT_EQ(bootstrap_user_docs(corbel, graph_), expected);

  const auto& graph = graph_;
  const auto alice = graph.store().untyped_index_from_name(NodeName::user("alice@x"));
  ASSERT_TRUE(alice);
  EXPECT_EQ(user_yaml_for_node(corbel, graph_, *alice), expected.at("alice@x.yaml"));
  const auto analyst =
      graph.store().untyped_index_from_name(NodeName::group("ANALYST", "snowflake"));
  ASSERT_TRUE(analyst);
  EXPECT_EQ(test::error_messages([&] { user_yaml_for_node(corbel, graph_, *analyst); }),
            std::vector<std::string>{"requires a node type"});
}

TEST_F(UserFiles, WrittenFilesHoldAllThreeKeys) {
  const project::Corbel corbel = fetched(first_fetch());
  write_user_docs(bootstrap_user_docs(corbel, graph_), project::working_directory());
  EXPECT_EQ(test::read_text(dir_.path() / "users" / "bob@x.yaml"),
            "name: bob@x\nidentifiers:\n  snowflake: BOB\nmember of: []\n");
  // Connectors in name order, groups sorted.
  EXPECT_EQ(test::read_text(dir_.path() / "users" / "alice@x.yaml"),
            "name: alice@x\nidentifiers:\n  snowflake: ALICE\n  tableau: alice\n"
            "member of:\n  - snowflake::ANALYST\n  - tableau::Sales\n");
  EXPECT_EQ(read_user_config_file("users/alice@x.yaml", project::working_directory()),
            record("alice@x", {{"snowflake", "ALICE"}, {"tableau", "alice"}},
                   {"snowflake::ANALYST", "tableau::Sales"}));
  // No temporary file is left beside them.
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(dir_.path() / "users")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alice@x.yaml", "bob@x.yaml"}));
}

TEST_F(UserFiles, WritingReplacesListedFilesAndLeavesOthers) {
  const project::Corbel corbel = fetched(first_fetch());
  write("users/bob@x.yaml", "name: stale\n");
  write("users/team/kept.yaml", "name: kept\nidentifiers: {}\n");
  write_user_docs(bootstrap_user_docs(corbel, graph_), project::working_directory());
  EXPECT_EQ(read_user_config_file("users/bob@x.yaml", project::working_directory()),
            record("bob@x", {{"snowflake", "BOB"}}));
  EXPECT_EQ(test::read_text(dir_.path() / "users/team/kept.yaml"), "name: kept\nidentifiers: {}\n");
}

// Bootstrapped files read back with the project's readers agree with the graph they came from:
// every users-and-groups diff is empty, and a fetch with those files gives the same graph.
TEST_F(UserFiles, BootstrappedFilesAgreeWithTheGraph) {
  project::Corbel corbel = fetched(first_fetch());
  bootstrap(corbel);

  const GroupConfig groups = get_validated_group_config(corbel, &graph_);
  const UserConfig users = get_validated_user_config(corbel, graph_, groups);
  EXPECT_EQ(users.size(), 2u);
  const UserIdentityDiffs identities = get_identity_diffs(corbel, graph_, groups);
  EXPECT_TRUE(identities.empty());
  apply_identity_diffs_to_graph(graph_, identities);
  const auto memberships = fixtures::membership_diffs(corbel, graph_, users, groups);
  EXPECT_TRUE(memberships.empty());
  EXPECT_TRUE(combine_user_diffs(identities, memberships).empty());
  EXPECT_TRUE(fixtures::group_diffs(groups, corbel, graph_).empty());

  const graph::AccessGraph before = graph_;
  refetch(corbel, first_fetch());
  EXPECT_EQ(graph_.translator(), before.translator());
}

TEST_F(UserFiles, RefreshRightAfterBootstrapChangesNothing) {
  const project::Corbel corbel = fetched(first_fetch());
  bootstrap(corbel);
  const FilesOnDisk files = files_on_disk();
  const auto before = inodes();
  test::RecordingSink sink;
  update_user_configs_from_graph(corbel, graph_, {}, sink);
  EXPECT_EQ(files_on_disk(), files);
  EXPECT_EQ(inodes(), before);
  EXPECT_TRUE(sink.calls.empty());
}

TEST_F(UserFiles, RefreshAddsAppearedAccounts) {
  project::Corbel corbel = fetched(first_fetch());
  bootstrap(corbel);
  // Hand edits of a file the refresh rewrites: its path, name and groups stay.
  write("users/team/bob.yaml",
        "name: bob@x\nidentifiers:\n  snowflake: BOB\nmember of: [snowflake::REPORTING]\n");
  stdfs::remove(dir_.path() / "users" / "bob@x.yaml");

  refetch(corbel, {{"snowflake", GroupWrites::Nested,
                    data({person("ALICE", "alice@x", {"ANALYST"}), person("BOB", "bob@x"),
                          person("CAROL", "carol@x", {"REPORTING"})},
                         {raw_group("ANALYST", {"REPORTING"}), raw_group("REPORTING")})},
                   {"tableau", GroupWrites::Flat,
                    data({person("alice", "alice@x", {"Sales"}), person("bob", "bob@x")},
                         {raw_group("Sales")})}});
  update_user_configs_from_graph(corbel, graph_);

  EXPECT_EQ(
      files_on_disk(),
      (FilesOnDisk{
          {"users/alice@x.yaml", record("alice@x", {{"snowflake", "ALICE"}, {"tableau", "alice"}},
                                        {"snowflake::ANALYST", "tableau::Sales"})},
          // A new platform user gets a file of its own with its accounts and groups.
          {"users/carol@x.yaml",
           record("carol@x", {{"snowflake", "CAROL"}}, {"snowflake::REPORTING"})},
          // A known user's new account joins its file, wherever the file is.
          {"users/team/bob.yaml",
           record("bob@x", {{"snowflake", "BOB"}, {"tableau", "bob"}}, {"snowflake::REPORTING"})},
      }));
}

TEST_F(UserFiles, RefreshTakesOutVanishedAccounts) {
  project::Corbel corbel = fetched(first_fetch());
  bootstrap(corbel);
  write("users/old/.keep/x.txt", "");  // a directory that holds something stays
  stdfs::create_directories(dir_.path() / "users" / "empty");

  // bob is gone from snowflake; alice is gone from tableau but stays on snowflake.
  refetch(corbel, {{"snowflake", GroupWrites::Nested,
                    data({person("ALICE", "alice@x", {"ANALYST"})},
                         {raw_group("ANALYST", {"REPORTING"}), raw_group("REPORTING")})},
                   {"tableau", GroupWrites::Flat, data({}, {raw_group("Sales")})}});
  test::RecordingSink sink;
  update_user_configs_from_graph(corbel, graph_, {}, sink);

  EXPECT_EQ(
      files_on_disk(),
      (FilesOnDisk{{"users/alice@x.yaml", record("alice@x", {{"snowflake", "ALICE"}},
                                                 {"snowflake::ANALYST", "tableau::Sales"})}}));
  EXPECT_FALSE(stdfs::exists(dir_.path() / "users" / "bob@x.yaml"));
  EXPECT_FALSE(stdfs::exists(dir_.path() / "users" / "empty"));
  EXPECT_TRUE(stdfs::exists(dir_.path() / "users" / "old" / ".keep" / "x.txt"));
  EXPECT_EQ(messages(sink),
            (std::vector<events::Event>{events::UserFileRemoved{"users/bob@x.yaml"},
                                        events::EmptyDirectoryRemoved{"users/empty"}}));
}

TEST_F(UserFiles, RefreshKeepsAChangedAccount) {
  project::Corbel corbel = fetched(first_fetch());
  bootstrap(corbel);
  // bob's snowflake account was renamed: the old local name is gone, the new one is bob's.
  refetch(corbel, {{"snowflake", GroupWrites::Nested,
                    data({person("ALICE", "alice@x", {"ANALYST"}), person("ROBERT", "bob@x")},
                         {raw_group("ANALYST", {"REPORTING"}), raw_group("REPORTING")})},
                   {"tableau", GroupWrites::Flat,
                    data({person("alice", "alice@x", {"Sales"})}, {raw_group("Sales")})}});
  test::RecordingSink sink;
  update_user_configs_from_graph(corbel, graph_, {}, sink);
  EXPECT_EQ(read_user_config_file("users/bob@x.yaml", project::working_directory()),
            record("bob@x", {{"snowflake", "ROBERT"}}));
  EXPECT_TRUE(messages(sink).empty());
}

TEST_F(UserFiles, RefreshAfterAnIncompleteFetchDeletesNothing) {
  const struct {
    std::string label;
    UserFilesRefresh scope;
    FilesOnDisk files;
  } cases[] = {
      {"the fetch did not read everything: no account is taken out",
       {.fetch_complete = false, .fetched_connectors = std::nullopt},
       {{"users/alice@x.yaml", record("alice@x", {{"snowflake", "ALICE"}, {"tableau", "alice"}},
                                      {"snowflake::ANALYST", "tableau::Sales"})},
        {"users/bob@x.yaml", record("bob@x", {{"snowflake", "BOB"}})},
        {"users/dan@x.yaml", record("dan@x", {{"snowflake", "DAN"}})}}},
      {"only snowflake was fetched: tableau accounts stay",
       {.fetch_complete = true, .fetched_connectors = std::set<std::string>{"snowflake"}},
       {{"users/alice@x.yaml", record("alice@x", {{"snowflake", "ALICE"}, {"tableau", "alice"}},
                                      {"snowflake::ANALYST", "tableau::Sales"})},
        {"users/dan@x.yaml", record("dan@x", {{"snowflake", "DAN"}})}}},
      {"a complete fetch takes out both",
       {.fetch_complete = true, .fetched_connectors = std::nullopt},
       {{"users/alice@x.yaml",
         record("alice@x", {{"snowflake", "ALICE"}}, {"snowflake::ANALYST", "tableau::Sales"})},
        {"users/dan@x.yaml", record("dan@x", {{"snowflake", "DAN"}})}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    clear_project_files();
    project::Corbel corbel = fetched(first_fetch());
    bootstrap(corbel);
    // bob and alice's tableau account are missing from this fetch; dan appeared.
    refetch(corbel, {{"snowflake", GroupWrites::Nested,
                      data({person("ALICE", "alice@x", {"ANALYST"}), person("DAN", "dan@x")},
                           {raw_group("ANALYST", {"REPORTING"}), raw_group("REPORTING")})},
                     {"tableau", GroupWrites::Flat, data({}, {raw_group("Sales")})}});
    update_user_configs_from_graph(corbel, graph_, c.scope);
    EXPECT_EQ(files_on_disk(), c.files);
  }
}

TEST_F(UserFiles, UsersWhoseNamesSanitiseAlikeAreAllKept) {
  // Global names from the local names: "a/b" and "a:b" both sanitise to the name of "a_b".
  project::Corbel corbel = fetched(
      {{"snowflake", GroupWrites::Nested,
        data({raw_user("a/b"), raw_user("a_b"), raw_user("a:b", {}, {"G"})}, {raw_group("G")})}});
  const UserDocs docs = bootstrap_user_docs(corbel, graph_);
  EXPECT_EQ(docs, (UserDocs{
                      // The user whose name needs no sanitising keeps the plain name.
                      {"a_b.yaml", record("a_b", {{"snowflake", "a_b"}})},
                      {"a_b (2).yaml", record("a/b", {{"snowflake", "a/b"}})},
                      {"a_b (3).yaml", record("a:b", {{"snowflake", "a:b"}}, {"snowflake::G"})},
                  }));
  bootstrap(corbel);
  EXPECT_EQ(files_on_disk().size(), 3u);
  EXPECT_EQ(
      get_validated_user_config(corbel, graph_, get_validated_group_config(corbel, &graph_)).size(),
      3u);

  // A user who appears later never takes the file of another user.
  refetch(corbel,
          {{"snowflake", GroupWrites::Nested,
            data({raw_user("a/b"), raw_user("a_b"), raw_user("a:b", {}, {"G"}), raw_user("a*b")},
                 {raw_group("G")})}});
  update_user_configs_from_graph(corbel, graph_);
  const FilesOnDisk files = files_on_disk();
  EXPECT_EQ(files.size(), 4u);
  EXPECT_EQ(files.at("users/a_b (4).yaml"), record("a*b", {{"snowflake", "a*b"}}));
  EXPECT_EQ(files.at("users/a_b.yaml"), record("a_b", {{"snowflake", "a_b"}}));
}

TEST_F(UserFiles, NewUserDoesNotTakeAFileOfAnotherName) {
  project::Corbel corbel = fetched({{"snowflake", GroupWrites::Nested, data({raw_user("x")})}});
  write_group_config_file(bootstrap_group_config(graph_), project::working_directory());
  // A hand-named file of user x under the name a new user would get.
  write("users/y.yaml", "name: x\nidentifiers:\n  snowflake: x\n");
  refetch(corbel, {{"snowflake", GroupWrites::Nested, data({raw_user("x"), raw_user("y")})}});
  update_user_configs_from_graph(corbel, graph_);
  EXPECT_EQ(files_on_disk(),
            (FilesOnDisk{{"users/y.yaml", record("x", {{"snowflake", "x"}})},
                         {"users/y (2).yaml", record("y", {{"snowflake", "y"}})}}));
}

TEST_F(UserFiles, RefreshPrunesOneLevelOfEmptyDirectoriesPerRun) {
  const project::Corbel corbel = fetched(first_fetch());
  bootstrap(corbel);
  stdfs::create_directories(dir_.path() / "users" / "a" / "b");
  stdfs::create_directories(dir_.path() / "users" / "c");
  test::RecordingSink first;
  update_user_configs_from_graph(corbel, graph_, {}, first);
  EXPECT_TRUE(stdfs::exists(dir_.path() / "users" / "a"));
  EXPECT_FALSE(stdfs::exists(dir_.path() / "users" / "a" / "b"));
  EXPECT_EQ(messages(first),
            (std::vector<events::Event>{events::EmptyDirectoryRemoved{"users/a/b"},
                                        events::EmptyDirectoryRemoved{"users/c"}}));
  update_user_configs_from_graph(corbel, graph_);
  EXPECT_FALSE(stdfs::exists(dir_.path() / "users" / "a"));

  // The users directory itself stays, even when empty.
  clear_project_files();
  const project::Corbel empty = fetched({{"snowflake", GroupWrites::Nested, {}}});
  bootstrap(empty);
  EXPECT_TRUE(stdfs::is_directory(dir_.path() / "users"));
}

TEST_F(UserFiles, RefreshNeverChangesFilesThroughALinkedUsersDirectory) {
  project::Corbel corbel = fetched(first_fetch());
  bootstrap(corbel);
  // The users directory is a link to one outside the project: the refresh neither reads it nor
  // writes or deletes anything there.
  const test::TempDir elsewhere;
  stdfs::rename(dir_.path() / "users", elsewhere.path() / "users");
  stdfs::create_directory_symlink(elsewhere.path() / "users", dir_.path() / "users");
  // The files there, by their inodes (the files are not read through the link).
  const auto inodes_there = [&] {
    std::map<std::string, ino_t> out;
    for (const auto& entry : stdfs::recursive_directory_iterator(elsewhere.path() / "users")) {
      struct stat st {};
      if (::stat(entry.path().c_str(), &st) == 0) out[entry.path().string()] = st.st_ino;
    }
    return out;
  };
  const auto before = inodes_there();
  ASSERT_EQ(before.size(), 2u);
  // carol appears and bob is gone.
  const auto refresh = [&] {
    refetch(corbel, {{"snowflake", GroupWrites::Nested,
                      data({person("ALICE", "alice@x", {"ANALYST"}), person("CAROL", "carol@x")},
                           {raw_group("ANALYST", {"REPORTING"}), raw_group("REPORTING")})},
                     {"tableau", GroupWrites::Flat,
                      data({person("alice", "alice@x", {"Sales"})}, {raw_group("Sales")})}});
    update_user_configs_from_graph(corbel, graph_);
  };
  EXPECT_EQ(test::error_messages(refresh),
            std::vector<std::string>{"refusing to read users/alice@x.yaml: a symbolic link leads "
                                     "out of " +
                                     stdfs::canonical(dir_.path()).string()});
  EXPECT_EQ(inodes_there(), before);
  EXPECT_FALSE(stdfs::exists(elsewhere.path() / "users" / "carol@x.yaml"));
}

TEST_F(UserFiles, Errors) {
  project::Corbel corbel = fetched(first_fetch());
  bootstrap(corbel);
  const FilesOnDisk files = files_on_disk();
  refetch(corbel,
          {{"snowflake", GroupWrites::Nested, data({})}, {"tableau", GroupWrites::Flat, data({})}});

  // An invalid groups file, or a user file that does not read, ends the refresh before any
  // change: bob's file would otherwise be deleted.
  const std::string groups = test::read_text(dir_.path() / "groups" / "groups.yaml");
  write("groups/groups.yaml", "- name: nowhere::G\n");
  EXPECT_EQ(test::error_messages([&] { update_user_configs_from_graph(corbel, graph_); }),
            test::error_messages([&] { get_validated_group_config(corbel, &graph_); }));
  EXPECT_TRUE(test::error_messages([&] { update_user_configs_from_graph(corbel, graph_); })
                  .front()
                  .starts_with("configuration is invalid:\n"));
  EXPECT_EQ(files_on_disk(), files);
  write("groups/groups.yaml", groups);

  write("users/broken.yaml", "identifiers: {}\n");
  const auto unreadable =
      test::error_messages([&] { update_user_configs_from_graph(corbel, graph_); });
  EXPECT_EQ(unreadable, test::error_messages([&] {
              read_user_config_file("users/broken.yaml", project::working_directory());
            }));
  ASSERT_FALSE(unreadable.empty());
  EXPECT_NE(unreadable.front().find("missing field `name`"), std::string::npos);
  stdfs::remove(dir_.path() / "users" / "broken.yaml");
  EXPECT_EQ(files_on_disk(), files);

  // An account the translator gives a user that has no node.
  graph::build::GraphEditor(graph_).translator().local_to_global.users["snowflake"]["GHOST"] =
      NodeName::user("ghost");
  EXPECT_EQ(test::error_messages([&] { update_user_configs_from_graph(corbel, graph_); }),
            std::vector<std::string>{"unable to find referenced user"});
  EXPECT_EQ(files_on_disk(), files);
}

}  // namespace
}  // namespace corbel::core::config::users
