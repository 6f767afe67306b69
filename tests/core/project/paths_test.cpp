#include "core/project/paths.hpp"

#include <gtest/gtest.h>

#include "support/scoped_environment.hpp"

namespace corbel::core::project {
namespace {

TEST(ProjectPaths, RelativeLayout) {
  const auto& here = working_directory();
  EXPECT_EQ(corbel_config_file(here), "corbel_config.yaml");
  EXPECT_EQ(groups_file(here), "groups/groups.yaml");
  EXPECT_EQ(tags_file(here), "tags/tags.yaml");
  EXPECT_EQ(users_dir(here), "users");
  EXPECT_EQ(assets_dir(here), "assets");
  EXPECT_EQ(data_dir(here), ".data");
  EXPECT_EQ(graph_file(here), ".data/corbel_graph");
  EXPECT_EQ(vscode_settings_file("/p"), "/p/.vscode/settings.json");
  EXPECT_EQ(schema_dir(here), ".schema");
}

// Every path is under the project directory, whatever the working directory.
TEST(ProjectPaths, PathsAreUnderTheProjectDirectory) {
  EXPECT_EQ(graph_file("/work/project"), "/work/project/.data/corbel_graph");
  EXPECT_EQ(graph_file("."), "./.data/corbel_graph");
  EXPECT_EQ(graph_file("rel/p"), data_dir("rel/p") / "corbel_graph");
  EXPECT_EQ(groups_file("/w/p"), "/w/p/groups/groups.yaml");
  EXPECT_EQ(groups_dir("/w/p"), groups_file("/w/p").parent_path());
  EXPECT_EQ(users_dir("rel/p"), "rel/p/users");
  EXPECT_EQ(assets_dir("/w/p"), "/w/p/assets");
  EXPECT_EQ(tags_file("."), "./tags/tags.yaml");
  EXPECT_EQ(corbel_config_file("/w/p"), "/w/p/corbel_config.yaml");
}

// In the project directory "." the project's own files keep the relative names messages show;
// the other paths keep the "./" they are built with.
TEST(ProjectPaths, TheProjectFilesOfTheDotDirectoryAreRelative) {
  for (const auto& dir : {std::filesystem::path("."), working_directory()}) {
    EXPECT_EQ(groups_dir(dir), "groups");
    EXPECT_EQ(groups_file(dir), "groups/groups.yaml");
    EXPECT_EQ(users_dir(dir), "users");
    EXPECT_EQ(assets_dir(dir), "assets");
  }
  EXPECT_EQ(users_dir("./p"), "./p/users");
  EXPECT_EQ(schema_dir("."), "./.schema");
}

TEST(ProjectPaths, ReturnedPathsAreCopies) {
  auto p = groups_file(working_directory());
  p /= "changed";
  EXPECT_EQ(groups_file(working_directory()), "groups/groups.yaml");
  EXPECT_TRUE(working_directory().empty());
}

TEST(ProjectPaths, HomeRelativeFollowHome) {
  test::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(credentials_file(), "/home/someone/.corbel/connectors.yaml");
  EXPECT_EQ(user_id_file(), "/home/someone/.corbel/uid");
  EXPECT_EQ(user_corbel_dir(), "/home/someone/.corbel");
  EXPECT_EQ(ssh_dir(), "/home/someone/.ssh");
  test::ScopedEnv elsewhere("HOME", "/elsewhere");  // asked afresh on every call
  EXPECT_EQ(user_id_file(), "/elsewhere/.corbel/uid");
}

}  // namespace
}  // namespace corbel::core::project
