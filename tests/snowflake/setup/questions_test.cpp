// The Snowflake set-up questions up to the connection check, answered by a script.
#include "snowflake/setup/questions.hpp"

#include <gtest/gtest.h>

#include "common/error.hpp"
#include "snowflake/setup/key_pair.hpp"
#include "support/scripted_setup_prompts.hpp"
#include "support/test_support.hpp"

namespace corbel::snowflake::setup {
namespace {

namespace connectors = core::connectors;

// A blank key path makes a pair under the set-up's key directory, named after the connector; the
// statement to run names the user as the token signs in; answering no skips the connector.
TEST(SnowflakeQuestions, ABlankKeyPathMakesAPairUnderTheKeyDirectory) {
  test::TempDir home;
  test::ScriptedSetupPrompts prompts({"xy12345", "ann", "SECURITYADMIN", "WH", ""}, {false});
  try {
    (void)ask_questions({.connector_name = "prod",
                         .prompts = prompts,
                         .sink = diagnostics::silent(),
                         .key_dir = home.path() / ".ssh"});
    ADD_FAILURE() << "answering no did not skip";
  } catch (const Error& e) {
    EXPECT_TRUE(connectors::is_skip(e.what())) << e.what();
  }
  const auto key_file = home.path() / ".ssh/prod.p8";
  ASSERT_TRUE(std::filesystem::exists(key_file));
  EXPECT_TRUE(std::filesystem::exists(home.path() / ".ssh/prod.pub"));
  const auto pair = KeyPair::load(key_file);
  EXPECT_NE(
      prompts.said.find("ALTER USER \"ANN\" SET rsa_public_key='" + pair.public_key_body() + "';"),
      std::string::npos)
      << prompts.said;
  ASSERT_EQ(prompts.asked.size(), 5u);
  EXPECT_TRUE(prompts.asked[0].required);
  EXPECT_EQ(prompts.asked[1].default_answer, "corbel");
  EXPECT_EQ(prompts.asked[2].default_answer, "SECURITYADMIN");
  EXPECT_TRUE(prompts.asked[3].required);
  ASSERT_EQ(prompts.asked[4].path_checks.size(), 1u);
  EXPECT_EQ(prompts.asked[4].path_checks[0].accepted, (std::vector<std::string>{"/skip", ""}));
  EXPECT_TRUE(prompts.asked[4].complete_paths);
}

}  // namespace
}  // namespace corbel::snowflake::setup
