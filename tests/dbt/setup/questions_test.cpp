// The dbt set-up questions, answered by a script instead of a terminal.
#include "dbt/setup/questions.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "common/error.hpp"
#include "dbt/connector_type.hpp"
#include "snowflake/account/account_help.hpp"
#include "support/scripted_setup_prompts.hpp"
#include "support/test_support.hpp"

namespace corbel::dbt::setup {
namespace {

namespace connectors = core::connectors;

using ScriptedPrompts = test::ScriptedSetupPrompts;

// Each test has a temporary directory of its own, so the project directory given as an answer can
// really exist.
class DbtQuestions : public ::testing::Test {
 protected:
  // Returns the credentials, or lets the Error through by which a skip is reported. The key
  // directory is only named here, not created.
  connectors::CredentialsMap ask(ScriptedPrompts& prompts) {
    return ask_questions({.connector_name = "dbt",
                          .prompts = prompts,
                          .sink = diagnostics::silent(),
                          .key_dir = dir_.path() / "keys"});
  }
  test::TempDir dir_;
};

TEST_F(DbtQuestions, AskTheProjectDirectoryAndTheAccountAndAnswerWithTheTypesKeys) {
  // The directory must exist for std::filesystem::canonical to resolve it below. Neither
  // dbt_project.yml nor the manifest is written, and the answer is expected to be taken all the
  // same.
  std::filesystem::create_directories(dir_.path() / "proj/target");
  // The answer names the directory through a "." step: the credential holds its canonical path.
  ScriptedPrompts prompts({(dir_.path() / "proj/.").string(), "org-acct"});
  const auto credentials = ask(prompts);

  EXPECT_EQ(credentials,
            (connectors::CredentialsMap{
                {"project_dir", std::filesystem::canonical(dir_.path() / "proj").string()},
                {"snowflake_account", "org-acct"}}));
  // Ties the questions to the connector type: a credential field without an answer, or an answer
  // without a field, fails here. Only type_keys is sorted, so the comparison relies on the map
  // giving its keys in order.
  std::vector<std::string> keys;
  for (const auto& [key, value] : credentials) keys.push_back(key);
  std::vector<std::string> type_keys;
  for (const auto& field : connector_type().credential_fields) type_keys.emplace_back(field.name);
  std::sort(type_keys.begin(), type_keys.end());
  EXPECT_EQ(keys, type_keys);

  // The note is said as a note, for the terminal to style.
  const auto& said = prompts.said_text.spans();
  EXPECT_NE(std::find(said.begin(), said.end(),
                      connectors::TextSpan{
                          .kind = connectors::TextKind::Note,
                          .text = "Note: dbt only offers Snowflake support in this version"}),
            said.end());
  // Fatal on a mismatch, because the questions are then read by index.
  ASSERT_EQ(prompts.asked.size(), 2u);
  const auto& directory = prompts.asked[0];
  EXPECT_EQ(directory.message, "dbt project directory:");
  EXPECT_TRUE(directory.required);
  EXPECT_TRUE(directory.complete_paths);
  ASSERT_EQ(directory.path_checks.size(), 2u);
  EXPECT_EQ(directory.path_checks[0].child, "dbt_project.yml");
  EXPECT_EQ(directory.path_checks[1].child, "target/manifest.json");
  // Both checks must let "/skip" through, as it is not a directory that could hold either file.
  for (const auto& check : directory.path_checks) {
    EXPECT_EQ(check.accepted, std::vector<std::string>{"/skip"});
  }
  const auto& account = prompts.asked[1];
  EXPECT_EQ(account.message, "Account Identifier of Snowflake Account Used with dbt:");
  EXPECT_TRUE(account.required);
  ASSERT_TRUE(account.help.has_value());
  // The skip hint is appended to the account help and carries the connector name passed in by ask.
  EXPECT_EQ(*account.help, snowflake::account::account_help() + connectors::skip_hint("dbt"));
  // The file the directory holds and the skip answer are pieces of their own kind.
  ASSERT_TRUE(directory.help.has_value());
  const auto& help = directory.help->spans();
  EXPECT_NE(std::find(help.begin(), help.end(),
                      connectors::TextSpan{.kind = connectors::TextKind::Literal,
                                           .text = "dbt_project.yml"}),
            help.end());
  EXPECT_NE(std::find(help.begin(), help.end(),
                      connectors::TextSpan{.kind = connectors::TextKind::Command, .text = "/skip"}),
            help.end());
}

TEST_F(DbtQuestions, TheSkipAnswerAtAnyQuestionSkipsTheConnector) {
  std::filesystem::create_directories(dir_.path() / "proj");
  // The first script skips at the first question; the second answers it with a real directory and
  // skips at the next.
  const std::vector<std::deque<std::string>> scripts = {
      {"/skip"},
      {(dir_.path() / "proj").string(), "/skip"},
  };
  for (const auto& script : scripts) {
    ScriptedPrompts prompts(script);
    try {
      (void)ask(prompts);
      ADD_FAILURE() << "not skipped after " << script.size() << " answer(s)";
    } catch (const Error& e) {
      // A skip arrives as an Error and is told from a real failure by its message, through
      // is_skip.
      EXPECT_TRUE(connectors::is_skip(e.what())) << e.what();
    }
    // As many questions as answers, 1 and then 2: nothing more is asked after the skip.
    EXPECT_EQ(prompts.asked.size(), script.size());
  }
}

}  // namespace
}  // namespace corbel::dbt::setup
