// The engine's bootstrap against in-memory connectors: the files it writes, the refusal to replace
// an earlier configuration, and what an overwriting bootstrap removes first.

#include "engine/bootstrap.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

TEST_F(EngineProject, ABootstrapNeedsAGraph) {
  auto project = open();
  RecordingBootstrapHooks hooks;
  EXPECT_EQ(error_of([&] {
              bootstrap(project, {.project_dir = dir_.path(), .overwrite = false}, reporter_,
                        hooks);
            }),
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
  fetch(source(), {}, reporter_);
  for (const auto& directory : c.directories) {
    std::filesystem::create_directories(dir_.path() / directory);
    write(directory + "/stale.yaml", "stale");
  }
  for (const auto& file : c.files) write(file, "stale");
  auto project = open();
  RecordingBootstrapHooks hooks;
  if (!c.error.empty()) {
    EXPECT_EQ(error_of([&] {
                bootstrap(project, {.project_dir = dir_.path(), .overwrite = c.overwrite},
                          reporter_, hooks);
              }),
              c.error);
    EXPECT_TRUE(hooks.events.empty());
    for (const auto& directory : c.directories) EXPECT_TRUE(exists(directory + "/stale.yaml"));
    return;
  }
  const auto outcome =
      bootstrap(project, {.project_dir = dir_.path(), .overwrite = c.overwrite}, reporter_, hooks);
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
  fetch(source(), {}, reporter_);
  for (const auto* directory : {"assets", "users"}) {
    std::filesystem::create_directories(dir_.path() / directory);
    write(std::string(directory) + "/stale.yaml", "stale");
  }
  write("groups/groups.yaml", "stale");
  auto project = open();
  test::TempDir elsewhere;
  test::ScopedWorkingDirectory in_elsewhere(elsewhere.path());
  const auto outcome = bootstrap(project, {.project_dir = dir_.path(), .overwrite = true},
                                 reporter_, no_bootstrap_hooks());
  EXPECT_EQ(outcome.removed,
            (std::vector<RemovedConfiguration>{RemovedConfiguration::GroupsFile,
                                               RemovedConfiguration::AssetDirectory,
                                               RemovedConfiguration::UsersDirectory}));
  EXPECT_FALSE(exists("groups/groups.yaml"));
  EXPECT_FALSE(exists("assets/stale.yaml"));
  EXPECT_FALSE(exists("users/stale.yaml"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() / ".schema/config.json"));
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
