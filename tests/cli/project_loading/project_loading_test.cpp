#include "cli/project_loading.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "support/error_messages.hpp"
#include "support/project_with_home.hpp"
#include "support/scoped_environment.hpp"

namespace corbel::cli {
namespace {

using test::write_text;

// A temporary project directory and home directory; HOME points at the latter while alive.
class ProjectLoading : public test::ProjectWithHome {
 protected:
  std::vector<std::string> load_error_chain() {
    return test::error_messages([&] { load_project(project_.path()); });
  }

  test::ScopedEnv home_variable_{"HOME", home_.path().string()};
};

TEST_F(ProjectLoading, EmptyConnectorsOpensWithoutGraph) {
  write_config(" {}\n");
  write_credentials("other:\n  user: x\n");
  auto project = load_project(project_.path());
  EXPECT_TRUE(project.connectors.empty());
  EXPECT_EQ(project.data_dir, project_.path() / ".data");
  EXPECT_FALSE(project.access_graph.has_value());
  try {
    project.try_access_graph();
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "unable to find an existing access graph; try running `corbel fetch`");
  }
}

TEST_F(ProjectLoading, CorruptGraphFileIsLikeNoGraph) {
  write_config(" {}\n");
  write_credentials("{}\n");
  write_text(project_ / ".data/corbel_graph", "not a graph");
  // A tags file is not even read without a graph, so an invalid one does no harm.
  write_text(project_ / "tags/tags.yaml", "tags: [\n");
  EXPECT_FALSE(load_project(project_.path()).access_graph.has_value());
}

TEST_F(ProjectLoading, ConfigurationErrorComesFirstAndKeepsItsCause) {
  auto chain = load_error_chain();  // neither file exists
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(chain[0],
            "unable to find Corbel Config file at corbel_config.yaml - you can set this up by "
            "running `corbel new`");
  EXPECT_EQ(chain[1], "Reading file");
}

TEST_F(ProjectLoading, CredentialsErrorHasNoCause) {
  write_config(" {}\n");
  auto chain = load_error_chain();
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0], "unable to find " + credentials_path().string() +
                          " - you can set this up by running `corbel new`");
}

TEST_F(ProjectLoading, ConnectorEntryErrors) {
  struct Case {
    const char* connectors;
    const char* credentials;
    std::string message;
  } cases[] = {
      {"\n  sf:\n    type: Snowflake\n", "sf:\n  a: b\n", "unknown connector type: Snowflake"},
      {"\n  sf:\n    type: oracle\n", "{}\n", "unknown connector type: oracle"},
      {"\n  sf:\n    type: snowflake\n", "other:\n  a: b\n",
       "unable to find a connector called sf in " + credentials_path().string()},
      {"\n  tab:\n    type: tableau\n", "tab:\n  a: b\n", "not yet built: tableau connector"},
      {"\n  d:\n    type: dbt\n", "d:\n  a: b\n", "not yet built: dbt connector"},
  };
  for (const auto& c : cases) {
    write_config(c.connectors);
    write_credentials(c.credentials);
    auto chain = load_error_chain();
    ASSERT_FALSE(chain.empty()) << c.connectors;
    EXPECT_EQ(chain[0], c.message);
  }
}

TEST_F(ProjectLoading, ConnectorNameMustBeOneDirectoryName) {
  write_config("\n  \"..\":\n    type: snowflake\n");
  write_credentials("\"..\":\n  a: b\n");
  auto chain = load_error_chain();
  ASSERT_FALSE(chain.empty());
  EXPECT_NE(chain[0].find("invalid connector name \"..\""), std::string::npos) << chain[0];
}

}  // namespace
}  // namespace corbel::cli
