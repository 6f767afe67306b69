#include "cli/project/project_loading.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "common/error.hpp"
#include "core/connectors/platform_errors.hpp"
#include "core/project/corbel.hpp"
#include "dbt/connector.hpp"
#include "platforms/connector_types.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/model/capabilities.hpp"
#include "support/error_messages.hpp"
#include "support/project_with_home.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"
#include "tableau/connector.hpp"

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
  EXPECT_EQ(project.project_dir, project_.path());
  EXPECT_EQ(project.data_dir, project_.path() / ".data");
  EXPECT_EQ(test::error_messages([&] { core::project::load_saved_graph(project.project_dir); }),
            std::vector<std::string>{
                "unable to find an existing access graph; try running `corbel fetch`"});
}

// A graph file that exists and cannot be read is not the same as none: the commands that need
// the graph say which file and why. The project itself opens, since not every command needs it.
TEST_F(ProjectLoading, CorruptGraphFileIsAnErrorNamingTheFile) {
  write_config(" {}\n");
  write_credentials("{}\n");
  write_text(project_ / ".data/corbel_graph", "not a graph");
  // The tags file is read only once there is a graph, so an invalid one is not what is reported.
  write_text(project_ / "tags/tags.yaml", "tags: [\n");
  const auto project = load_project(project_.path());
  const auto chain =
      test::error_messages([&] { core::project::load_saved_graph(project.project_dir); });
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_TRUE(chain[0].starts_with("unable to read the access graph file ")) << chain[0];
  EXPECT_NE(chain[0].find(".data/corbel_graph: deserializing graph from file: "), std::string::npos)
      << chain[0];
  EXPECT_TRUE(chain[0].ends_with("; `corbel fetch` writes a new one")) << chain[0];
}

TEST_F(ProjectLoading, ConfigurationErrorComesFirstAndKeepsItsCause) {
  auto chain = load_error_chain();  // neither file exists
  ASSERT_GE(chain.size(), 2u);
  EXPECT_EQ(chain[0],
            "unable to find Corbel Config file at corbel_config.yaml - you can set this up by "
            "running `corbel new`");
  EXPECT_EQ(chain[1], "Reading file");
}

// Nine levels of sequences, each repeating the one below ten times through aliases: about 600
// bytes that would expand to a billion scalars, every line starting with `indent`.
std::string alias_bomb(const std::string& indent) {
  std::string text = indent + "l0: &l0 [lol, lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
  for (int i = 1; i <= 9; ++i) {
    text += indent + "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int k = 0; k < 10; ++k) text += (k ? ", *l" : "*l") + std::to_string(i - 1);
    text += "]\n";
  }
  return text;
}

TEST_F(ProjectLoading, AliasBombInTheConfigurationIsRefusedNamingTheFileWhichStaysUntouched) {
  write_config("\n  s:\n    type: snowflake\n" + alias_bomb("    "));
  write_credentials("s:\n  user: x\n");
  const std::string before = test::read_text(project_.path() / "corbel_config.yaml");
  const auto start = std::chrono::steady_clock::now();
  auto chain = load_error_chain();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_EQ(chain.size(), 1u);
  // The sixth level (l5) of the bomb, on line 11 of the file, crosses the cap.
  EXPECT_TRUE(
      chain[0].starts_with("corbel_config.yaml: YAML aliases expand to more than 1000000 "
                           "nodes and characters at line 11 column "))
      << chain[0];
  EXPECT_EQ(test::read_text(project_.path() / "corbel_config.yaml"), before);
}

// The configuration is read as strictly as the project files: each slip is refused with the
// file, the place, what is wrong and what to write instead, and the file stays as it was.
TEST_F(ProjectLoading, ConfigurationSlipsNameTheFileThePlaceAndTheFix) {
  write_credentials("sf:\n  a: b\n");
  const std::string head = "version: '0.0.1'\nname: p\n";
  struct Case {
    const char* label;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a misspelt top-level key", head + "connector:\n  sf:\n    type: snowflake\n",
       "corbel_config.yaml: unknown key `connector` at line 3 column 1; the project configuration "
       "may hold `version`, `name`, `connectors`, `allow_anonymous_usage_statistics` and "
       "`project_id`; did you mean `connectors`?"},
      {"a key the configuration does not have", head + "connectors: {}\nowner: ops\n",
       "corbel_config.yaml: unknown key `owner` at line 4 column 1; the project configuration may "
       "hold `version`, `name`, `connectors`, `allow_anonymous_usage_statistics` and "
       "`project_id`"},
      {"a misspelt connector type", head + "connectors:\n  sf:\n    type: snowflak\n",
       "corbel_config.yaml: unknown connector type: snowflak at line 5 column 11; corbel knows the "
       "connector types `snowflake`, `tableau` and `dbt`; did you mean `snowflake`?"},
      {"a key the connector type does not read",
       head + "connectors:\n  sf:\n    type: snowflake\n    incude: [DB]\n",
       "corbel_config.yaml: unknown key `incude` at line 6 column 5; a snowflake connector may "
       "hold `type` and `include`; did you mean `include`?"},
      {"a key of another connector type",
       head + "connectors:\n  tab:\n    type: tableau\n    include: [DB]\n",
       "corbel_config.yaml: unknown key `include` at line 6 column 5; a tableau connector may hold "
       "`type`"},
      {"a tab for indentation", head + "connectors:\n\tsf:\n    type: snowflake\n",
       "corbel_config.yaml: found character that cannot start any token at line 4 column 1; YAML "
       "indents with spaces only: replace the tab with spaces"},
      {"a missing key", "version: '0.0.1'\nconnectors: {}\n",
       "corbel_config.yaml: missing field `name` at line 1 column 1"},
      {"UTF-16 from a Windows editor", std::string("\xFF\xFEv\0:\0 \0\x31\0\n\0", 12),
       "corbel_config.yaml: the file is UTF-16 text, not UTF-8 at line 1 column 1; save it in the "
       "UTF-8 encoding (corbel reads YAML files in UTF-8 only)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    write_text(project_ / "corbel_config.yaml", c.text);
    EXPECT_EQ(load_error_chain(), std::vector<std::string>{c.message});
    EXPECT_EQ(test::read_text(project_ / "corbel_config.yaml"), c.text);
  }
}

// A file that is there but does not read is not a missing file.
TEST_F(ProjectLoading, AConfigurationThatDoesNotReadIsNotMissing) {
  std::filesystem::create_directories(project_ / "corbel_config.yaml");
  const auto chain = load_error_chain();
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], "unable to read corbel_config.yaml");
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
      {"\n  sf:\n    type: Snowflake\n", "sf:\n  a: b\n",
       "corbel_config.yaml: unknown connector type: Snowflake at line 5 column 11; corbel knows "
       "the connector types `snowflake`, `tableau` and `dbt`; did you mean `snowflake`?"},
      {"\n  sf:\n    type: oracle\n", "{}\n",
       "corbel_config.yaml: unknown connector type: oracle at line 5 column 11; corbel knows the "
       "connector types `snowflake`, `tableau` and `dbt`"},
      {"\n  sf:\n    type: snowflake\n", "other:\n  a: b\n",
       "unable to find a connector called sf in " + credentials_path().string()},
      {"\n  tab:\n    type: tableau\n", "tab:\n  a: b\n", "missing field `server_name`"},
      {"\n  d:\n    type: dbt\n", "d:\n  a: b\n", "missing project_dir key in connectors.yaml"},
      {"\n  d:\n    type: dbt\n", "d:\n  project_dir: p\n",
       "missing `snowflake_account` dbt configuration (connectors.yaml)"},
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

// The same rule as for the connector's directory under assets/: a name that is refused there is
// refused when the project is opened.
TEST_F(ProjectLoading, ConnectorNamesRefusedUnderAssetsAreRefusedAtLoading) {
  for (const std::string name : {".hidden", "a..b"}) {
    write_config("\n  \"" + name + "\":\n    type: snowflake\n");
    write_credentials("\"" + name + "\":\n  a: b\n");
    auto chain = load_error_chain();
    ASSERT_FALSE(chain.empty()) << name;
    EXPECT_NE(chain[0].find("invalid connector name \"" + name + "\""), std::string::npos)
        << chain[0];
  }
}

TEST(ConnectorTypeTable, KnowsEveryTypeAndTheSnowflakeKeys) {
  using core::connectors::CredentialField;
  const auto& table = platforms::connector_types();
  std::vector<std::string_view> names;
  for (const auto& type : table) names.push_back(type.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{"snowflake", "tableau", "dbt"}));

  const auto* snowflake = core::connectors::find_connector_type(table, "snowflake");
  ASSERT_NE(snowflake, nullptr);
  EXPECT_EQ(snowflake->construct,
            core::connectors::connector_constructor<corbel::snowflake::Connector>());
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

  const auto* tableau = core::connectors::find_connector_type(table, "tableau");
  ASSERT_NE(tableau, nullptr);
  EXPECT_EQ(tableau->construct,
            core::connectors::connector_constructor<corbel::tableau::Connector>());
  std::vector<std::string_view> tableau_keys;
  for (const auto& field : tableau->credential_fields) tableau_keys.push_back(field.name);
  EXPECT_EQ(tableau_keys,
            (std::vector<std::string_view>{"server_name", "site_name", "login_method", "username",
                                           "password", "token_name", "secret"}));

  const auto* dbt = core::connectors::find_connector_type(table, "dbt");
  ASSERT_NE(dbt, nullptr);
  EXPECT_EQ(dbt->construct, core::connectors::connector_constructor<corbel::dbt::Connector>());
  EXPECT_EQ(dbt->credential_fields,
            (std::vector<CredentialField>{{.name = "project_dir"}, {.name = "snowflake_account"}}));
}

TEST_F(ProjectLoading, ADbtEntryIsBuiltWithoutReadingItsManifest) {
  // The project directory does not exist: construction succeeds, the manifest is read on fetch.
  write_config("\n  d:\n    type: dbt\n");
  write_credentials("d:\n  project_dir: /nonexistent/dbt\n  snowflake_account: XY12345\n");
  auto project = load_project(project_.path());
  ASSERT_EQ(project.connectors.size(), 1u);
  const auto* built = dynamic_cast<const corbel::dbt::Connector*>(project.connectors.at("d").get());
  ASSERT_NE(built, nullptr);
  EXPECT_FALSE(built->check());
}

TEST_F(ProjectLoading, ASnowflakeEntryIsBuiltByTheTablesConstructor) {
  write_config("\n  sf:\n    type: snowflake\n    include: [SALES]\n");
  write_credentials(
      "sf:\n  account: XY12345\n  role: R\n  user: U\n  warehouse: W\n  private_key: k\n"
      "  public_key_fp: f\n");
  auto project = load_project(project_.path());
  ASSERT_EQ(project.connectors.size(), 1u);
  // Failures reaching the account get the connector's platform context around it.
  const auto* built = dynamic_cast<const corbel::snowflake::Connector*>(
      &core::connectors::TEST_platform_connector(*project.connectors.at("sf")));
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->settings().cual_account, "xy12345.snowflakecomputing.com");
  EXPECT_EQ(built->include_set(), (corbel::snowflake::model::IncludeSet{{.names = {"SALES"}}}));
}

// Opened for the commands that work from the last fetch alone, the connectors read the credentials
// file only when an operation needs it: their capabilities and a plan without changes need none,
// and the error of one that does names the connector over the reason of the read.
TEST_F(ProjectLoading, ConnectorsOnDemandReadTheCredentialsOnlyWhenNeeded) {
  write_config("\n  d:\n    type: dbt\n  sf:\n    type: snowflake\n  tab:\n    type: tableau\n");
  const auto open = [&] {
    return load_project(project_.path(), diagnostics::silent(), CredentialsOnOpen::WhenNeeded);
  };
  // Neither a missing file nor one without entries stops the project from opening.
  auto project = open();
  ASSERT_EQ(project.connectors.size(), 3u);
  const auto capabilities = project.connector_capabilities();
  EXPECT_EQ(capabilities.at("sf"), corbel::snowflake::model::connector_capabilities());
  EXPECT_EQ(capabilities.at("tab"), corbel::tableau::tableau_capabilities());
  EXPECT_EQ(capabilities.at("d"), corbel::dbt::dbt_capabilities());
  core::connectors::LocalConnectorDiffs changes;
  changes.groups = {{"NEW", core::connectors::LocalGroupDiffDetails::Add{{}}}};
  for (const char* name : {"d", "sf", "tab"}) {
    EXPECT_TRUE(project.connectors.at(name)->plan_changes({}).empty()) << name;
  }
  EXPECT_EQ(project.connectors.at("sf")->plan_changes(changes),
            std::vector<std::string>{"CREATE ROLE \"NEW\";"});
  EXPECT_TRUE(project.connectors.at("d")->plan_changes(changes).empty());

  const std::string missing_file = "unable to find " + credentials_path().string() +
                                   " - you can set this up by running `corbel new`";
  EXPECT_EQ(test::error_messages([&] { project.connectors.at("tab")->plan_changes(changes); }),
            (std::vector<std::string>{"the connector tab needs its credentials", missing_file}));
  EXPECT_EQ(test::error_messages([&] { project.connectors.at("sf")->check(); }),
            (std::vector<std::string>{"the connector sf needs its credentials", missing_file}));

  write_credentials("d:\n  project_dir: /nonexistent/dbt\n  snowflake_account: XY12345\n");
  project = open();
  EXPECT_EQ(test::error_messages([&] { project.connectors.at("tab")->plan_changes(changes); }),
            (std::vector<std::string>{
                "the connector tab needs its credentials",
                "unable to find a connector called tab in " + credentials_path().string()}));
  // A connector built on demand is the one the credentials make.
  EXPECT_FALSE(project.connectors.at("d")->check());
}

}  // namespace
}  // namespace corbel::cli
