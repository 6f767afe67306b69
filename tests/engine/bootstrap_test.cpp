// The engine's bootstrap against in-memory connectors: the files it writes, the refusal to replace
// an earlier configuration, and what an overwriting bootstrap removes first.

#include "engine/bootstrap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/fetch.hpp"
#include "engine_project.hpp"

namespace corbel::engine {
namespace {

using fixtures::EngineProject;
using ::testing::ElementsAreArray;

// Every event of a bootstrap as a line, in order.
class RecordingBootstrapHooks final : public BootstrapHooks {
 public:
  void removed(RemovedConfiguration what) override {
    events.push_back("removed " + std::to_string(static_cast<int>(what)));
  }
  void configuration_written() override { events.push_back("written"); }
  std::vector<std::string> events;
};

// Without a fetch there is no graph to bootstrap from, and nothing is written.
TEST_F(EngineProject, ABootstrapNeedsAGraph) {
  auto project = open();
  RecordingBootstrapHooks hooks;
  EXPECT_EQ(
      error_of([&] { bootstrap(project, saved_graph(), {.overwrite = false}, sink_, hooks); }),
      "unable to find an existing access graph; try running `corbel fetch`");
  EXPECT_TRUE(hooks.events.empty());
  EXPECT_FALSE(exists("groups"));
}

struct EarlierCase {
  const char* label;
  // Project paths that exist before the bootstrap.
  std::vector<std::string> directories;
  std::vector<std::string> files;
  bool overwrite;
  std::string error;  // empty: the bootstrap succeeds
  std::vector<RemovedConfiguration> removed;
};

class BootstrapOverEarlier : public EngineProject,
                             public ::testing::WithParamInterface<EarlierCase> {};

TEST_P(BootstrapOverEarlier, RefusesOrRemovesWhatIsThere) {
  const auto& c = GetParam();
  fetch(open(), {}, sink_);
  for (const auto& directory : c.directories) {
    std::filesystem::create_directories(dir_.path() / directory);
    write(directory + "/stale.yaml", "stale");
  }
  for (const auto& file : c.files) write(file, "stale");
  auto project = open();
  RecordingBootstrapHooks hooks;
  if (!c.error.empty()) {
    EXPECT_EQ(error_of([&] {
                bootstrap(project, saved_graph(), {.overwrite = c.overwrite}, sink_, hooks);
              }),
              c.error);
    EXPECT_TRUE(hooks.events.empty());
    for (const auto& directory : c.directories) EXPECT_TRUE(exists(directory + "/stale.yaml"));
    return;
  }
  const auto outcome = bootstrap(project, saved_graph(), {.overwrite = c.overwrite}, sink_, hooks);
  EXPECT_EQ(outcome.removed, c.removed);
  std::vector<std::string> events;
  for (auto what : c.removed) events.push_back("removed " + std::to_string(static_cast<int>(what)));
  events.push_back("written");
  EXPECT_THAT(hooks.events, ElementsAreArray(events));
  for (const auto& directory : c.directories) EXPECT_FALSE(exists(directory + "/stale.yaml"));
  // The new configuration: the groups of both connectors, a file per user, the schema.
  const std::string groups = read("groups/groups.yaml");
  for (const auto* group : {"analysts", "admins", "viewers"}) {
    EXPECT_NE(groups.find(group), std::string::npos) << group;
  }
  for (const auto* user : {"alice", "bob", "carol"}) {
    EXPECT_TRUE(exists(std::string("users/") + user + ".yaml")) << user;
  }
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / ".schema"));
}

// An overwriting bootstrap removes the earlier configuration of the project directory it is given,
// not that of the working directory.
TEST_F(EngineProject, AnOverwritingBootstrapRemovesFromTheProjectDirectory) {
  fetch(open(), {}, sink_);
  for (const auto* directory : {"assets", "users"}) {
    std::filesystem::create_directories(dir_.path() / directory);
    write(std::string(directory) + "/stale.yaml", "stale");
  }
  write("groups/groups.yaml", "stale");
  auto project = open();
  test::TempDir elsewhere;
  test::ScopedWorkingDirectory in_elsewhere(elsewhere.path());
  const auto outcome =
      bootstrap(project, saved_graph(), {.overwrite = true}, sink_, no_bootstrap_hooks());
  EXPECT_EQ(outcome.removed,
            (std::vector<RemovedConfiguration>{RemovedConfiguration::GroupsFile,
                                               RemovedConfiguration::AssetDirectory,
                                               RemovedConfiguration::UsersDirectory}));
  // The new groups file takes the place of the removed one.
  EXPECT_NE(read("groups/groups.yaml"), "stale");
  EXPECT_FALSE(exists("assets/stale.yaml"));
  EXPECT_FALSE(exists("users/stale.yaml"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / ".schema/config.json"));
}

// Every regular file below `dir`, relative to it.
std::set<std::string> files_below(const std::filesystem::path& dir) {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file()) found.insert(entry.path().lexically_relative(dir).string());
  }
  return found;
}

// A link in the project where a bootstrap writes: a linked directory on the way to what it writes
// is refused with its path before anything is written; a link in the place of what it replaces
// is itself replaced. Nothing where a link points is ever written.
TEST_F(EngineProject, AnOverwritingBootstrapNeverWritesThroughALink) {
  namespace stdfs = std::filesystem;
  struct Case {
    const char* label;
    const char* linked;   // in the project, linked to the same path in a directory outside
    bool directory;       // a directory link, else a link to a file
    const char* refusal;  // with the project's path before it; empty when the bootstrap succeeds
  };
  const std::vector<Case> cases = {
      {"the groups directory", "groups", true, "/groups: it is a symbolic link"},
      {"the data directory", ".data", true, "/.data: it is a symbolic link"},
      {"the users directory", "users", true, ""},
      {"the assets directory", "assets", true, ""},
      {"the groups file", "groups/groups.yaml", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    stdfs::remove_all(dir_.path() / ".data");
    stdfs::remove_all(dir_.path() / "groups");
    stdfs::remove_all(dir_.path() / "users");
    stdfs::remove_all(dir_.path() / "assets");
    fetch(open(), {}, sink_);
    bootstrap(open(), saved_graph(), {.overwrite = false}, sink_);
    const auto graph = saved_graph();
    test::TempDir outside;
    const stdfs::path target = outside / c.linked;
    if (c.directory) {
      stdfs::copy(dir_.path() / c.linked, target, stdfs::copy_options::recursive);
      stdfs::remove_all(dir_.path() / c.linked);
      stdfs::create_directory_symlink(target, dir_.path() / c.linked);
    } else {
      test::write_text(target, "outside\n");
      stdfs::remove(dir_.path() / c.linked);
      stdfs::create_symlink(target, dir_.path() / c.linked);
    }
    test::write_text(outside / "marker", "outside\n");
    const auto outside_before = files_below(outside.path());
    std::map<std::string, std::string> contents_before;
    for (const auto& file : outside_before) contents_before[file] = test::read_text(outside / file);
    const std::set<std::string> users_before = files_below(dir_.path() / "users");

    const auto overwrite = [&] {
      bootstrap(open(), graph, {.overwrite = true}, sink_, no_bootstrap_hooks());
    };
    if (*c.refusal != 0) {
      EXPECT_EQ(error_of(overwrite), "refusing to use " + dir_.path().string() + c.refusal);
      // Nothing was swapped in.
      EXPECT_EQ(stdfs::symlink_status(dir_.path() / c.linked).type(), stdfs::file_type::symlink);
      EXPECT_EQ(files_below(dir_.path() / "users"), users_before);
    } else {
      EXPECT_NO_THROW(overwrite());
      // The link itself is what was replaced.
      EXPECT_EQ(stdfs::symlink_status(dir_.path() / c.linked).type(),
                c.directory ? stdfs::file_type::directory : stdfs::file_type::regular);
    }
    EXPECT_EQ(files_below(outside.path()), outside_before);
    for (const auto& [file, text] : contents_before) {
      EXPECT_EQ(test::read_text(outside / file), text) << file;
    }
  }
}

// With a working directory elsewhere, a bootstrap and the refreshes of later fetches write and
// delete the groups, asset and user files of the project directory they are given, and leave
// the working directory as it was.
TEST_F(EngineProject, ProjectFilesStayUnderTheProjectDirectoryWhateverTheWorkingDirectory) {
  fetch(open(), {}, sink_);
  test::TempDir elsewhere;
  test::ScopedWorkingDirectory in_elsewhere(elsewhere.path());
  auto project = open();
  bootstrap(project, saved_graph(), {.overwrite = false}, sink_, no_bootstrap_hooks());
  EXPECT_TRUE(exists("groups/groups.yaml"));
  for (const auto* user : {"alice", "bob", "carol"}) {
    EXPECT_TRUE(exists(std::string("users/") + user + ".yaml")) << user;
  }
  std::set<std::string> asset_files;
  for (const auto& file : files_below(dir_.path() / "assets")) asset_files.insert(file);
  EXPECT_FALSE(asset_files.empty());
  EXPECT_TRUE(exists(".schema/config.json"));
  EXPECT_TRUE(files_below(elsewhere.path()).empty());

  // carol and the table are gone from the platforms: the refresh after the next fetch deletes
  // their files in the project directory.
  data_["b"].users.clear();
  data_["b"].groups = {fixtures::RawGroup("viewers", {}, {}, {}, {}, {})};
  data_["a"].assets.clear();
  data_["a"].policies.clear();
  fetch(open(), {}, sink_);
  EXPECT_FALSE(exists("users/carol.yaml"));
  EXPECT_TRUE(exists("users/alice.yaml"));
  EXPECT_LT(files_below(dir_.path() / "assets").size(), asset_files.size());
  EXPECT_TRUE(files_below(elsewhere.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BootstrapOverEarlier,
    ::testing::Values(
        EarlierCase{"fresh_project", {}, {}, false, "", {}},
        EarlierCase{"earlier_groups_file",
                    {},
                    {"groups/groups.yaml"},
                    false,
                    "groups/groups.yaml already exists; run `corbel bootstrap --overwrite` to "
                    "overwrite the existing configuration",
                    {}},
        EarlierCase{"earlier_users_directory",
                    {"users"},
                    {},
                    false,
                    "users already exists; run `corbel bootstrap --overwrite` to overwrite the "
                    "existing configuration",
                    {}},
        EarlierCase{"earlier_assets_and_users",
                    {"assets", "users"},
                    {},
                    false,
                    "assets already exists; run `corbel bootstrap --overwrite` to overwrite the "
                    "existing configuration",
                    {}},
        EarlierCase{"overwrite_everything",
                    {"assets", "users"},
                    {"groups/groups.yaml"},
                    true,
                    "",
                    {RemovedConfiguration::GroupsFile, RemovedConfiguration::AssetDirectory,
                     RemovedConfiguration::UsersDirectory}},
        EarlierCase{"overwrite_with_only_users",
                    {"users"},
                    {},
                    true,
                    "",
                    {RemovedConfiguration::UsersDirectory}},
        EarlierCase{"overwrite_nothing_there", {}, {}, true, "", {}}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace corbel::engine
