#include "core/project/paths.hpp"

#include <gtest/gtest.h>

#include "support/scoped_environment.hpp"

namespace corbel::core::project {
namespace {

TEST(ProjectPaths, RelativeLayout) {
  EXPECT_EQ(corbel_cfg_path(), "corbel_config.yaml");
  EXPECT_EQ(groups_cfg_path(), "groups/groups.yaml");
  EXPECT_EQ(tags_cfg_path(), "tags/tags.yaml");
  EXPECT_EQ(users_cfg_root(), "users");
  EXPECT_EQ(assets_cfg_root(), "assets");
  EXPECT_EQ(data_dir(), ".data");
  EXPECT_EQ(graph_filename(), "corbel_graph");
  EXPECT_EQ(data_dir() / graph_filename(), ".data/corbel_graph");
  EXPECT_EQ(std::filesystem::path("/p") / vscode_settings_path(), "/p/.vscode/settings.json");
  EXPECT_EQ(schema_dir_path(), ".schema");
  EXPECT_EQ(&project_config_path(), &CORBEL_CFG_FILENAME());
}

// The one place the graph file's path comes from: under the project directory, whatever the
// working directory.
TEST(ProjectPaths, GraphFileIsUnderTheProjectDirectory) {
  EXPECT_EQ(graph_file("/work/project"), "/work/project/.data/corbel_graph");
  EXPECT_EQ(graph_file("."), "./.data/corbel_graph");
  EXPECT_EQ(graph_file("rel/p"), std::filesystem::path("rel/p") / data_dir() / graph_filename());
}

TEST(ProjectPaths, ReturnedPathsAreCopies) {
  auto p = groups_cfg_path();
  p /= "changed";
  EXPECT_EQ(groups_cfg_path(), "groups/groups.yaml");
}

TEST(ProjectPaths, HomeRelativeFollowHome) {
  test::ScopedEnv home("HOME", "/home/someone");
  EXPECT_EQ(connector_cfg_path(), "/home/someone/.corbel/connectors.yaml");
  EXPECT_EQ(user_id_file(), "/home/someone/.corbel/uid");
  EXPECT_EQ(ssh_dir(), "/home/someone/.ssh");
  test::ScopedEnv elsewhere("HOME", "/elsewhere");  // asked afresh on every call
  EXPECT_EQ(user_id_file(), "/elsewhere/.corbel/uid");
}

}  // namespace
}  // namespace corbel::core::project
