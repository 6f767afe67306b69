// The guided `new` and `add` driven on a pseudo-terminal, their connection checks answered by the
// loopback Snowflake and Tableau fakes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "cli/new/key_pair.hpp"
#include "core/graph/access_graph.hpp"
#include "core/project/corbel_config.hpp"
#include "core/project/credentials.hpp"
#include "e2e/snowflake_project.hpp"
#include "fakes/tableau_fake.hpp"
#include "support/pty_session.hpp"

namespace corbel {
namespace {

using test::PtySession;
using test::read_text;
using test::write_text;

constexpr const char* kEnter = "\r";
constexpr const char* kRight = "\x1b[C";

class GuidedSetup : public test::SnowflakeProject {
 protected:
  void SetUp() override {
    SnowflakeProject::SetUp();
    // The key the user names at the key question; the fake accepts tokens signed with it.
    write_text(home_ / "keys/sf.p8", key_.private_pem);
    const auto pair = cli::setup::KeyPair::load(home_ / "keys/sf.p8");
    fake_.require_token(key_.public_pem, "xy12345", "CORBEL", pair.fingerprint());
    tableau_.accept_password("alice", "right-password");
  }

  std::unique_ptr<PtySession> start(std::vector<std::string> args,
                                    const std::filesystem::path& cwd) {
    test::RunOptions options;
    options.cwd = cwd;
    options.env = {{"HOME", home_.path().string()},
                   {"SSL_CERT_FILE", tableau_.ca_bundle_path().string()},
                   {"CORBEL_SNOWFLAKE_URL", fake_.url()}};
    return std::make_unique<PtySession>(args, options);
  }

  // The Snowflake questions, with the given user and the key file of the fixture.
  void answer_snowflake(PtySession& s, const std::string& user) {
    ASSERT_TRUE(s.expect("Snowflake Account Identifier:"));
    s.send(std::string("xy12345") + kEnter);
    ASSERT_TRUE(s.expect("Corbel admin username:"));
    s.send(user + kEnter);
    ASSERT_TRUE(s.expect("Snowflake role to use:"));
    s.send(kEnter);
    ASSERT_TRUE(s.expect("Warehouse to query with:"));
    s.send(std::string("WH") + kEnter);
    ASSERT_TRUE(s.expect("leave blank to create a new keypair."));
    s.send((home_ / "keys/sf.p8").string() + kEnter);
    ASSERT_TRUE(s.expect("Loading keypair..."));
    ASSERT_TRUE(s.expect("ALTER USER " + user + " SET rsa_public_key='"));
    ASSERT_TRUE(s.expect("Enter 'y' once the ALTER USER is complete"));
    s.send(std::string("y") + kEnter);
  }

  void answer_tableau(PtySession& s, const std::string& password) {
    ASSERT_TRUE(s.expect("Tableau url:"));
    s.send(tableau_.server_name() + kEnter);
    ASSERT_TRUE(s.expect("Tableau site name:"));
    s.send(std::string("sales") + kEnter);
    ASSERT_TRUE(s.expect("How would you like to authenticate with Tableau?"));
    s.send(kEnter);
    ASSERT_TRUE(s.expect("Tableau username:"));
    s.send(std::string("alice") + kEnter);
    ASSERT_TRUE(s.expect("Tableau password:"));
    s.send(password + kEnter);
  }

  test::TableauFake tableau_;
};

TEST_F(GuidedSetup, NewAsksEveryConnectorRetriesFailedChecksAndTheProjectFetches) {
  auto s = start({"new"}, project_.path());
  ASSERT_TRUE(s->expect("Project Name"));
  s->send(std::string("myproj") + kEnter);
  ASSERT_TRUE(s->expect("Which connectors would you like to use?"));
  // Nothing chosen is refused; → then chooses all three.
  s->send(kEnter);
  ASSERT_TRUE(s->expect("Please select one or more connectors."));
  s->send(kRight);
  s->send(kEnter);

  // dbt comes first: a project directory without a generated manifest is refused, then one with
  // a manifest is taken with its Snowflake account.
  const auto dbt_dir = project_ / "shop";
  std::filesystem::create_directories(dbt_dir / "target");
  test::write_text(dbt_dir / "dbt_project.yml", "name: shop\n");
  ASSERT_TRUE(s->expect(" connector configuration"));
  ASSERT_TRUE(s->expect("Connector Name for dbt"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("dbt project directory:"));
  s->send(dbt_dir.string() + kEnter);
  ASSERT_TRUE(s->expect("target/manifest.json not found."));
  test::write_text(dbt_dir / "target/manifest.json",
                   R"({"metadata":{"dbt_version":"1.7.0"},"nodes":{},"sources":{},"child_map":{}})");
  s->send(kEnter);
  ASSERT_TRUE(s->expect("Account Identifier of Snowflake Account Used with dbt:"));
  s->send(std::string("ACME-SALES") + kEnter);

  ASSERT_TRUE(s->expect("Connector Name for snowflake"));
  s->send(std::string("sf") + kEnter);
  // A user the fake does not accept fails the check; every question is asked again.
  answer_snowflake(*s, "NOBODY");
  answer_snowflake(*s, "CORBEL");
  ASSERT_TRUE(s->expect("successful connection!"));

  ASSERT_TRUE(s->expect("Connector Name for tableau"));
  s->send(std::string("tab") + kEnter);
  answer_tableau(*s, "wrong-password");
  ASSERT_TRUE(s->expect("Could not connect to Tableau. Please enter your credentials again."));
  answer_tableau(*s, "right-password");

  ASSERT_TRUE(s->expect("Congratulations, your corbel project has been created and configured!"));
  ASSERT_EQ(s->wait_exit(), 0) << s->output();
  // Secrets are never shown.
  EXPECT_EQ(s->output().find("right-password"), std::string::npos);
  EXPECT_EQ(s->output().find("PRIVATE KEY"), std::string::npos);

  const auto dir = project_ / "myproj";
  const auto credentials = core::project::fetch_credentials(credentials_path());
  ASSERT_TRUE(credentials.contains("sf") && credentials.contains("tab") &&
              credentials.contains("dbt"));
  EXPECT_EQ(credentials.at("dbt").at("project_dir"), std::filesystem::canonical(dbt_dir).string());
  EXPECT_EQ(credentials.at("dbt").at("snowflake_account"), "ACME-SALES");
  EXPECT_EQ(credentials.at("sf").at("user"), "CORBEL");
  EXPECT_EQ(credentials.at("sf").at("role"), "SECURITYADMIN");
  EXPECT_EQ(credentials.at("sf").at("type"), "snowflake");
  EXPECT_EQ(credentials.at("tab").at("login_method"), "username_and_password");
  EXPECT_EQ(credentials.at("tab").at("password"), "right-password");
  struct stat st {};
  ASSERT_EQ(::stat(credentials_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string config = read_text(dir / "corbel_config.yaml");
  EXPECT_NE(config.find("sf:"), std::string::npos) << config;
  EXPECT_NE(config.find("tab:"), std::string::npos) << config;
  EXPECT_NE(config.find("type: dbt"), std::string::npos) << config;
  EXPECT_EQ(read_text(dir / ".git/HEAD"), "ref: refs/heads/main");
  EXPECT_TRUE(std::filesystem::exists(dir / ".schema/config.json"));

  test::RunOptions options;
  options.cwd = dir;
  options.env = {{"HOME", home_.path().string()},
                 {"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}};
  auto fetched = test::run_corbel({"fetch"}, options);
  ASSERT_EQ(fetched.exit_code, 0) << fetched.err;
  auto graph = core::access_graph::AccessGraph::deserialize_graph(dir / ".data/corbel_graph");
  EXPECT_FALSE(graph.iter_nodes().empty());
}

TEST_F(GuidedSetup, CtrlCLeavesNoPartialProject) {
  const std::string before = read_text(credentials_path());
  auto s = start({"new"}, project_.path());
  ASSERT_TRUE(s->expect("Project Name"));
  s->send(std::string("halfway") + kEnter);
  ASSERT_TRUE(s->expect("Which connectors would you like to use?"));
  s->send(std::string(" ") + kEnter);  // dbt alone is refused in new
  ASSERT_TRUE(s->expect("dbt depends on Snowflake"));
  s->send("\x03");
  EXPECT_EQ(s->wait_exit(), 1);
  EXPECT_NE(s->output().find("Error: the question was interrupted"), std::string::npos)
      << s->output();
  EXPECT_FALSE(std::filesystem::exists(project_ / "halfway"));
  EXPECT_EQ(read_text(credentials_path()), before);
}

TEST_F(GuidedSetup, AnExistingDirectoryNamedOnTheCommandLineNeedsOverwrite) {
  std::filesystem::create_directories(project_ / "taken");
  auto s = start({"new", "taken"}, project_.path());
  EXPECT_EQ(s->wait_exit(), 1);
  EXPECT_NE(s->output().find("Error: The directory taken already exists. Choose a different "
                             "project name or use the -o flag to overwrite the existing "
                             "directory."),
            std::string::npos)
      << s->output();
  EXPECT_EQ(s->output().find("Which connectors"), std::string::npos);

  // With -o the existing directory is taken and the questions go on.
  auto again = start({"new", "-o", "taken"}, project_.path());
  ASSERT_TRUE(again->expect("Which connectors would you like to use?"));
  again->send("\x1b");
  EXPECT_EQ(again->wait_exit(), 1);
  EXPECT_NE(again->output().find("Error: the question was cancelled"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(project_ / "taken"));
}

TEST_F(GuidedSetup, AddPutsANewConnectorIntoBothFiles) {
  auto s = start({"add"}, project_.path());
  ASSERT_TRUE(s->expect("Which connectors would you like to use?"));
  // Filter to tableau, choose it.
  s->send("tab");
  s->send(" ");
  s->send(kEnter);
  ASSERT_TRUE(s->expect("Connector Name for tableau"));
  s->send(std::string("tab") + kEnter);
  answer_tableau(*s, "right-password");
  ASSERT_TRUE(s->expect("Successfully added connectors to your project!"));
  ASSERT_EQ(s->wait_exit(), 0) << s->output();
  EXPECT_TRUE(s->output().ends_with("\t$ corbel bootstrap\r\n\r\n\r\n")) << s->output();

  const auto credentials = core::project::fetch_credentials(credentials_path());
  EXPECT_EQ(credentials.size(), 2u);
  EXPECT_EQ(credentials.at("sf").at("account"), "xy12345");
  EXPECT_EQ(credentials.at("tab").at("type"), "tableau");
  struct stat st {};
  ASSERT_EQ(::stat(credentials_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto config = core::project::CorbelConfig::read_from_file(project_ / "corbel_config.yaml");
  EXPECT_EQ(config.connectors.size(), 2u);
  EXPECT_EQ(config.connectors.at("tab").type, "tableau");
}

}  // namespace
}  // namespace corbel
