// The guided `new` and `add` driven on a pseudo-terminal, their connection checks answered by the
// loopback Snowflake and Tableau fakes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/graph/access_graph.hpp"
#include "core/graph/file/graph_file.hpp"
#include "core/project/corbel_config.hpp"
#include "core/project/credentials.hpp"
#include "e2e/snowflake_project.hpp"
#include "fakes/tableau_fake.hpp"
#include "snowflake/client/rest_client.hpp"
#include "snowflake/setup/key_pair.hpp"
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
    const auto pair = snowflake::setup::KeyPair::load(home_ / "keys/sf.p8");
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

  // In `add`: filters the connector list to `type`, chooses it and names the connector `name`.
  static void choose_in_add(PtySession& s, const std::string& type, const std::string& name) {
    ASSERT_TRUE(s.expect("Which connectors would you like to use?"));
    s.send(type.substr(0, 3));
    s.send(" ");
    s.send(kEnter);
    ASSERT_TRUE(s.expect("Connector Name for " + type));
    s.send(name + kEnter);
  }

  // The answers to the Snowflake questions once the account question is on screen: the account
  // of the fake, `user`, the default role, a warehouse and `key_path`.
  // With `empty_warehouse_first`, an empty warehouse is answered first and must be asked again.
  static void send_snowflake_answers(PtySession& s, const std::string& user,
                                     const std::string& key_path,
                                     bool empty_warehouse_first = false) {
    s.send(std::string("xy12345") + kEnter);
    ASSERT_TRUE(s.expect("Corbel admin username:"));
    s.send(user + kEnter);
    ASSERT_TRUE(s.expect("Snowflake role to use:"));
    s.send(kEnter);
    ASSERT_TRUE(s.expect("Warehouse to query with:"));
    if (empty_warehouse_first) {
      s.send(kEnter);
      ASSERT_TRUE(s.expect("Please enter an answer."));
    }
    s.send(std::string("WH") + kEnter);
    ASSERT_TRUE(s.expect("leave blank to create a new keypair."));
    s.send(key_path + kEnter);
  }

  // The Snowflake questions, with the given user and the key file of the fixture.
  void answer_snowflake(PtySession& s, const std::string& user) {
    ASSERT_TRUE(s.expect("Snowflake Account Identifier:"));
    send_snowflake_answers(s, user, (home_ / "keys/sf.p8").string());
    ASSERT_TRUE(s.expect("Loading keypair..."));
    // The user is named as a quoted identifier (the tests' users are upper case already).
    ASSERT_TRUE(s.expect("ALTER USER \"" + user + "\" SET rsa_public_key='"));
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

  // The public key body of the last ALTER USER statement shown.
  static std::string last_public_key_body(const PtySession& s) {
    const std::string& out = s.output();
    const std::string open = "rsa_public_key='";
    const std::size_t start = out.rfind(open);
    if (start == std::string::npos) return {};
    const std::size_t end = out.find("';", start);
    if (end == std::string::npos) return {};
    return out.substr(start + open.size(), end - start - open.size());
  }

  // The Snowflake questions with a blank key path, from the account question on screen up to the
  // confirmation; gives the public key body of the ALTER USER statement shown.
  static std::string answer_snowflake_with_new_key(PtySession& s) {
    send_snowflake_answers(s, "CORBEL", "");
    EXPECT_TRUE(s.expect("Enter 'y' once the ALTER USER is complete"));
    return last_public_key_body(s);
  }

  test::TableauFake tableau_;
};

// The PEM text of a public key body as an ALTER USER statement carries it.
std::string public_key_pem(const std::string& body) {
  std::string pem = "-----BEGIN PUBLIC KEY-----\n";
  for (std::size_t at = 0; at < body.size(); at += 64) pem += body.substr(at, 64) + "\n";
  return pem + "-----END PUBLIC KEY-----\n";
}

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
  test::write_text(
      dbt_dir / "target/manifest.json",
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
  auto graph = core::graph::file::read_graph_file(dir / ".data/corbel_graph");
  EXPECT_FALSE(graph.iter_nodes().empty());
}

// A newcomer's road on the fakes the demo serves: a Tableau URL pasted from the browser, a key
// pair that `new` makes and the account learns from the ALTER USER statement `new` prints, and
// retries that offer the answers already given; the project then fetches from both platforms.
TEST_F(GuidedSetup, NewWithAPastedUrlAndAGeneratedKeyCompletesAgainstTheFakes) {
  const auto dbt_dir = project_ / "shop";
  test::write_text(dbt_dir / "dbt_project.yml", "name: shop\n");
  test::write_text(
      dbt_dir / "target/manifest.json",
      R"({"metadata":{"dbt_version":"1.7.0"},"nodes":{},"sources":{},"child_map":{}})");
  auto s = start({"new"}, project_.path());
  ASSERT_TRUE(s->expect("Project Name"));
  s->send(std::string("mine") + kEnter);
  ASSERT_TRUE(s->expect("Which connectors would you like to use?"));
  s->send(kRight);
  s->send(kEnter);
  ASSERT_TRUE(s->expect("Connector Name for dbt"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("dbt project directory:"));
  s->send(dbt_dir.string() + kEnter);
  ASSERT_TRUE(s->expect("Account Identifier of Snowflake Account Used with dbt:"));
  s->send(std::string("XY12345") + kEnter);

  ASSERT_TRUE(s->expect("Connector Name for snowflake"));
  s->send(std::string("sf") + kEnter);
  ASSERT_TRUE(s->expect("Snowflake Account Identifier:"));
  send_snowflake_answers(*s, "corbel", "", /*empty_warehouse_first=*/true);
  ASSERT_TRUE(s->expect("Enter 'y' once the ALTER USER is complete"));
  const std::string body = last_public_key_body(*s);
  ASSERT_FALSE(body.empty()) << s->output();
  // Confirmed before the statement ran: the check fails, and every answer is offered again.
  s->send(std::string("y") + kEnter);
  ASSERT_TRUE(s->expect("Snowflake Account Identifier:"));
  ASSERT_TRUE(s->expect("(xy12345)"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("(corbel)"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("Snowflake role to use:"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("(WH)"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("leave blank to create a new keypair."));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("Using the keypair generated before"));
  ASSERT_TRUE(s->expect("Enter 'y' once the ALTER USER is complete"));
  // The statement as `new` shows it, run as an account takes it: by the admin, over the SQL API.
  const auto admin_key = snowflake::setup::KeyPair::load(home_ / "keys/sf.p8");
  const snowflake::client::SnowflakeRestClient admin({.account = "xy12345",
                                                      .role = "CORBEL_ADMIN",
                                                      .user = "CORBEL",
                                                      .warehouse = "WH",
                                                      .private_key = key_.private_pem,
                                                      .public_key_fp = admin_key.fingerprint(),
                                                      .url = fake_.url()},
                                                     false);
  ASSERT_NO_THROW(admin.execute_no_result(
      {.statement = "ALTER USER corbel SET rsa_public_key='" + body + "';", .authenticate = true}));
  s->send(std::string("y") + kEnter);
  ASSERT_TRUE(s->expect("successful connection!"));

  ASSERT_TRUE(s->expect("Connector Name for tableau"));
  s->send(std::string("tab") + kEnter);
  const std::string pasted = "https://" + tableau_.server_name() + "/";
  ASSERT_TRUE(s->expect("Tableau url:"));
  s->send(pasted + kEnter);
  ASSERT_TRUE(s->expect("Tableau site name:"));
  s->send(std::string("sales") + kEnter);
  ASSERT_TRUE(s->expect("How would you like to authenticate with Tableau?"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("Tableau username:"));
  s->send(std::string("alice") + kEnter);
  ASSERT_TRUE(s->expect("Tableau password:"));
  s->send(std::string("wrong-password") + kEnter);
  // Why it failed, without what the server's answer said.
  ASSERT_TRUE(s->expect("The sign-in to https://" + tableau_.server_name() +
                        " failed: the server answered 401 Unauthorized"));
  ASSERT_TRUE(s->expect("Could not connect to Tableau. Please enter your credentials again."));
  ASSERT_TRUE(s->expect("(" + tableau_.server_name() + ")"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("(sales)"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("How would you like to authenticate with Tableau?"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("(alice)"));
  s->send(kEnter);
  ASSERT_TRUE(s->expect("Tableau password:"));
  s->send(std::string("right-password") + kEnter);

  ASSERT_TRUE(s->expect("Congratulations, your corbel project has been created and configured!"));
  ASSERT_EQ(s->wait_exit(), 0) << s->output();
  EXPECT_EQ(s->output().find("Signin Error"), std::string::npos) << s->output();
  EXPECT_EQ(s->output().find("https://https://"), std::string::npos) << s->output();

  const auto credentials = core::project::fetch_credentials(credentials_path());
  EXPECT_EQ(credentials.at("tab").at("server_name"), tableau_.server_name());
  EXPECT_EQ(credentials.at("sf").at("account"), "xy12345");
  EXPECT_EQ(credentials.at("sf").at("warehouse"), "WH");
  test::RunOptions options;
  options.cwd = project_ / "mine";
  options.env = {{"HOME", home_.path().string()},
                 {"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}};
  const auto fetched = test::run_corbel({"fetch"}, options);
  ASSERT_EQ(fetched.exit_code, 0) << fetched.out << fetched.err;
  EXPECT_NE(fetched.err.find("Fetching sf data took"), std::string::npos) << fetched.err;
  EXPECT_NE(fetched.err.find("Fetching tab data took"), std::string::npos) << fetched.err;
}

TEST_F(GuidedSetup, AFailedCheckReusesTheGeneratedKeyAndKeyFilesAreNeverReplaced) {
  // Key files of the connector's name from before are the user's: they stay byte for byte.
  const auto ssh = home_ / ".ssh";
  write_text(ssh / "sf.p8", "an older private key\n");
  write_text(ssh / "sf.pub", "an older public key\n");
  // A project without connectors, so that the name sf is free.
  write_empty_project();

  auto s = start({"add"}, project_.path());
  choose_in_add(*s, "snowflake", "sf");

  ASSERT_TRUE(s->expect("Snowflake Account Identifier:"));
  const std::string first_body = answer_snowflake_with_new_key(*s);
  ASSERT_FALSE(first_body.empty()) << s->output();
  const auto key_file = ssh / "sf-1.p8";
  EXPECT_NE(s->output().find((ssh / "sf.p8").string() +
                             " already exists and was left as it is; the new private key is in " +
                             key_file.string() + " and its public key in " +
                             (ssh / "sf-1.pub").string() + "."),
            std::string::npos)
      << s->output();
  ASSERT_TRUE(std::filesystem::is_regular_file(key_file)) << s->output();
  const std::string key_text = read_text(key_file);
  // The user has not run the ALTER USER yet: the check fails and the questions start again.
  s->send(std::string("y") + kEnter);
  ASSERT_TRUE(s->expect("Snowflake Account Identifier:"));
  EXPECT_EQ(s->output().find("successful connection!"), std::string::npos);

  // Now the user runs the statement shown: the fake accepts that public key from here on.
  const auto pair = snowflake::setup::KeyPair::load(key_file);
  EXPECT_EQ(pair.public_key_body(), first_body);
  fake_.require_token(public_key_pem(first_body), "xy12345", "CORBEL", pair.fingerprint());

  const std::string second_body = answer_snowflake_with_new_key(*s);
  ASSERT_EQ(second_body, first_body) << "the retry must show the same public key";
  s->send(std::string("y") + kEnter);
  ASSERT_TRUE(s->expect("successful connection!"));
  ASSERT_TRUE(s->expect("Successfully added connectors to your project!"));
  ASSERT_EQ(s->wait_exit(), 0) << s->output();

  EXPECT_EQ(read_text(ssh / "sf.p8"), "an older private key\n");
  EXPECT_EQ(read_text(ssh / "sf.pub"), "an older public key\n");
  EXPECT_EQ(read_text(key_file), key_text);
  EXPECT_FALSE(std::filesystem::exists(ssh / "sf-2.p8"));
  struct stat st {};
  ASSERT_EQ(::stat(key_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto credentials = core::project::fetch_credentials(credentials_path());
  EXPECT_EQ(credentials.at("sf").at("private_key"), key_text);
  EXPECT_EQ(credentials.at("sf").at("public_key_fp"), pair.fingerprint());
}

TEST_F(GuidedSetup, AProjectNameOutsideTheCurrentDirectoryIsRefused) {
  // A sibling of the temporary project directory, named after it so that no other run shares it.
  const std::string name = "../" + project_.path().filename().string() + "-escaped";
  const auto outside =
      project_.path().parent_path() / (project_.path().filename().string() + "-escaped");
  const std::string refusal =
      "The project name '" + name +
      "' cannot be used: it names the project's directory in the current directory, so it must "
      "not be empty, \".\" or \"..\", absolute, or hold a path separator.";
  // Named on the command line: refused before any question.
  auto named = start({"new", name}, project_.path());
  EXPECT_EQ(named->wait_exit(), 1);
  EXPECT_NE(named->output().find("Error: " + refusal), std::string::npos) << named->output();
  EXPECT_EQ(named->output().find("Which connectors"), std::string::npos);

  // Typed at the question: the question refuses it and stays open.
  auto typed = start({"new", "-o"}, project_.path());
  ASSERT_TRUE(typed->expect("Project Name"));
  typed->send(name + kEnter);
  ASSERT_TRUE(typed->expect(refusal));
  typed->send("\x03");
  EXPECT_EQ(typed->wait_exit(), 1);
  EXPECT_FALSE(std::filesystem::exists(outside));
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
  choose_in_add(*s, "tableau", "tab");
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

// A name the project has already would replace that connector and its credentials: it is
// refused and asked again.
TEST_F(GuidedSetup, AddRefusesAConnectorNameInUseAndAsksAgain) {
  auto s = start({"add"}, project_.path());
  ASSERT_TRUE(s->expect("Which connectors would you like to use?"));
  s->send("tab");
  s->send(" ");
  s->send(kEnter);
  ASSERT_TRUE(s->expect("Connector Name for tableau"));
  s->send(std::string("sf") + kEnter);
  ASSERT_TRUE(s->expect("The project has a connector called sf already. Choose a different name."))
      << s->output();
  // The prompt stays open with the refused answer: clear it and answer again.
  s->send(std::string(2, '\x7f'));
  s->send(std::string("tab") + kEnter);
  answer_tableau(*s, "right-password");
  ASSERT_TRUE(s->expect("Successfully added connectors to your project!"));
  ASSERT_EQ(s->wait_exit(), 0) << s->output();

  const auto credentials = core::project::fetch_credentials(credentials_path());
  EXPECT_EQ(credentials.at("sf").at("account"), "xy12345");
  EXPECT_EQ(credentials.at("tab").at("type"), "tableau");
  const auto config = core::project::CorbelConfig::read_from_file(project_ / "corbel_config.yaml");
  EXPECT_EQ(config.connectors.at("sf").type, "snowflake");
  EXPECT_EQ(config.connectors.at("tab").type, "tableau");
}

// The project's connector entries are checked as every other command checks them, before a
// question is asked: a key its type does not read is refused with file and line, and neither file
// is written.
TEST_F(GuidedSetup, AddRefusesAConnectorEntryItsTypeDoesNotRead) {
  write_text(project_ / "corbel_config.yaml",
             "version: '0.0.1'\nname: p\nproject_id: fixed\nconnectors:\n  sf:\n    type: "
             "snowflake\n    incude: [DB]\n");
  const std::string config_before = read_text(project_ / "corbel_config.yaml");
  const std::string credentials_before = read_text(credentials_path());
  auto s = start({"add"}, project_.path());
  EXPECT_NE(s->wait_exit(), 0) << s->output();
  EXPECT_NE(s->output().find("corbel_config.yaml: unknown key `incude` at line 7 column 5; "),
            std::string::npos)
      << s->output();
  EXPECT_NE(s->output().find("a snowflake connector may hold `type` and `include`; did you mean "
                             "`include`?"),
            std::string::npos)
      << s->output();
  EXPECT_EQ(s->output().find("Which connectors would you like to use?"), std::string::npos);
  EXPECT_EQ(read_text(project_ / "corbel_config.yaml"), config_before);
  EXPECT_EQ(read_text(credentials_path()), credentials_before);
}

}  // namespace
}  // namespace corbel
