/*
 * Loads throwaway projects from disk and checks what `load_project` returns or throws. The fixture
 * gives each test its own project and home directories, writes the config into the first and the
 * credentials into the second, and turns a failed load into its list of messages, outermost first.
 * The failure tests compare that list; the others inspect the loaded project's fields or its built
 * connector. The connector type table is tested directly, without files.
 */
#include "cli/project_loading.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "common/error.hpp"
#include "snowflake/connector.hpp"
#include "support/test_support.hpp"

namespace corbel::cli {
namespace {

using test::TempDir;
using test::write_text;

// A temporary project directory and home directory; HOME points at the latter while alive.
class ProjectLoading : public ::testing::Test {
 protected:
  // HOME belongs to the whole process, so a test that changes it must put it back in TearDown.
  void SetUp() override {
    const char* home = std::getenv("HOME");
    // Copied into a string because the pointer from getenv may dangle once setenv replaces the
    // value. nullopt keeps "was not set" apart from "was set to empty".
    saved_home_ = home ? std::optional<std::string>(home) : std::nullopt;
    setenv("HOME", home_.path().c_str(), 1);
  }
  // Also runs after a failed ASSERT in the test body, and before the temporary directories are
  // destroyed, so HOME doesn't outlive its directory.
  void TearDown() override {
    if (saved_home_)
      setenv("HOME", saved_home_->c_str(), 1);
    else
      unsetenv("HOME");
  }
  // The argument is joined directly to `connectors:`, so the caller supplies the separator: "
  // {}\n" gives an empty map on the same line, "\n  sf:\n ..." a nested block.
  void config(const std::string& connectors_yaml) {
    write_text(project_ / "corbel_config.yaml",
               "version: '0.0.1'\nname: p\nconnectors:" + connectors_yaml);
  }
  void credentials(const std::string& text) { write_text(credentials_path(), text); }
  std::filesystem::path credentials_path() const { return home_ / ".corbel/connectors.yaml"; }

  // A load that succeeds is recorded as a failure and yields an empty vector, so callers must
  // assert the size before they index the result.
  std::vector<std::string> load_error_chain() {
    try {
      load_project(project_.path());
    } catch (const std::exception& e) {
      return error_chain(e);
    }
    // FAIL() can't be used here: it returns without a value, which only compiles in a void
    // function.
    ADD_FAILURE() << "expected the load to fail";
    return {};
  }

  TempDir home_;
  TempDir project_;
  std::optional<std::string> saved_home_;
};

// The credentials name a connector that the config lacks, and the load still succeeds. A missing
// graph isn't a load error either; it is reported only when the graph is asked for.
TEST_F(ProjectLoading, EmptyConnectorsOpensWithoutGraph) {
  config(" {}\n");
  credentials("other:\n  user: x\n");
  auto project = load_project(project_.path());
  EXPECT_TRUE(project.connectors.empty());
  EXPECT_EQ(project.data_dir, project_.path() / ".data");
  EXPECT_FALSE(project.access_graph.has_value());
  try {
    project.try_access_graph();
    // FAIL() returns from the test and throws no `Error`, so the handler below can't mistake it
    // for the expected one.
    FAIL();
  } catch (const Error& e) {
    EXPECT_STREQ(e.what(), "unable to find an existing access graph; try running `corbel fetch`");
  }
}

TEST_F(ProjectLoading, CorruptGraphFileIsLikeNoGraph) {
  config(" {}\n");
  credentials("{}\n");
  write_text(project_ / ".data/corbel_graph", "not a graph");
  // A tags file is not even read without a graph, so an invalid one does no harm.
  write_text(project_ / "tags/tags.yaml", "tags: [\n");
  EXPECT_FALSE(load_project(project_.path()).access_graph.has_value());
}

// With both files missing, the message about the config shows that it is checked before the
// credentials.
TEST_F(ProjectLoading, ConfigurationErrorComesFirstAndKeepsItsCause) {
  auto chain = load_error_chain();  // neither file exists
  // At least two, as the underlying cause may add further messages after "Reading file".
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(chain[0],
            "unable to find Corbel Config file at corbel_config.yaml - you can set this up by "
            "running `corbel new`");
  EXPECT_EQ(chain[1], "Reading file");
}

// The credentials file is required even when the config lists no connectors.
TEST_F(ProjectLoading, CredentialsErrorHasNoCause) {
  config(" {}\n");
  auto chain = load_error_chain();
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(chain[0], "unable to find " + credentials_path().string() +
                          " - you can set this up by running `corbel new`");
}

// The cases also fix the order of the checks. Type names are case-sensitive, so `Snowflake` is
// unknown. `oracle` has no credentials entry, yet its type is what gets reported, so the type is
// checked before the credentials are looked up. The tableau and dbt cases do supply an entry, and
// so get as far as the missing implementation.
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
  // Both files are written anew for each case, so none depends on what the previous one left.
  for (const auto& c : cases) {
    config(c.connectors);
    credentials(c.credentials);
    auto chain = load_error_chain();
    ASSERT_FALSE(chain.empty()) << c.connectors;
    EXPECT_EQ(chain[0], c.message);
  }
}

// The credentials hold an entry under the same name, so a failed lookup can't be the reason for
// the error.
TEST_F(ProjectLoading, ConnectorNameMustBeOneDirectoryName) {
  config("\n  \"..\":\n    type: snowflake\n");
  credentials("\"..\":\n  a: b\n");
  auto chain = load_error_chain();
  ASSERT_FALSE(chain.empty());
  EXPECT_NE(chain[0].find("invalid connector name \"..\""), std::string::npos) << chain[0];
}

// Comparing whole vectors fixes the order and number of entries as well as their content, so
// adding a type or a Snowflake key means updating this test.
TEST(ConnectorTypeTable, KnowsEveryTypeAndTheSnowflakeKeys) {
  using core::connectors::CredentialField;
  const auto& table = connector_types();
  std::vector<std::string_view> names;
  for (const auto& type : table) names.push_back(type.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"snowflake", "tableau", "dbt"}));

  const auto* snowflake = core::connectors::find_connector_type(table, "snowflake");
  ASSERT_NE(snowflake, nullptr);
  EXPECT_EQ(snowflake->construct,
            core::connectors::connector_constructor<corbel::snowflake::Connector>());
  // A field is required and not secret unless it says otherwise: here only `private_key` is secret
  // and only `url` may be left out.
  EXPECT_EQ(snowflake->credential_fields, (std::vector<CredentialField>{
                                              {.name = "account"},
                                              {.name = "role"},
                                              {.name = "user"},
                                              {.name = "warehouse"},
                                              {.name = "private_key", .secret = true},
                                              {.name = "public_key_fp"},
                                              {.name = "url", .required = false},
                                          }));
  EXPECT_EQ(snowflake->config_keys, std::vector<std::string_view>{"include"});

  // Known types without an implementation: the factory reports them as not yet built.
  for (const char* planned : {"tableau", "dbt"}) {
    const auto* type = core::connectors::find_connector_type(table, planned);
    ASSERT_NE(type, nullptr) << planned;
    EXPECT_EQ(type->construct, nullptr) << planned;
  }
}

// `url` is left out of the credentials, which shows that an optional field doesn't stop the build.
TEST_F(ProjectLoading, ASnowflakeEntryIsBuiltByTheTablesConstructor) {
  config("\n  sf:\n    type: snowflake\n    include: [SALES]\n");
  credentials(
      "sf:\n  account: XY12345\n  role: R\n  user: U\n  warehouse: W\n  private_key: k\n"
      "  public_key_fp: f\n");
  auto project = load_project(project_.path());
  ASSERT_EQ(project.connectors.size(), 1u);
  // The cast gives null if another connector class was built. The pointer is borrowed from
  // `project` and is valid only while that lives.
  const auto* built =
      dynamic_cast<const corbel::snowflake::Connector*>(project.connectors.at("sf").get());
  ASSERT_NE(built, nullptr);
  // The account is lower-cased and given the host suffix: XY12345 becomes
  // xy12345.snowflakecomputing.com.
  EXPECT_EQ(built->settings().cual_account, "xy12345.snowflakecomputing.com");
  EXPECT_EQ(built->include_set(), (corbel::snowflake::IncludeSet{"SALES"}));
}

}  // namespace
}  // namespace corbel::cli
