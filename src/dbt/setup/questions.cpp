/*
 * Asks for the dbt project directory and then the Snowflake account through the prompts of the
 * set-up context, and turns the two answers into the connector's credentials map. Each answer
 * passes through unless_skipped before it is used, so a skip at either question leaves without a
 * map.
 */
#include "dbt/setup/questions.hpp"

#include <filesystem>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "dbt/connector.hpp"
#include "snowflake/account/account_help.hpp"

namespace corbel::dbt::setup {

namespace connectors = core::connectors;

connectors::CredentialsMap ask_questions(const connectors::SetupContext& setup) {
  using connectors::unless_skipped;
  auto& prompts = setup.prompts;
  const connectors::SetupText hint = connectors::skip_hint("dbt");
  prompts.say(connectors::note("Note: dbt only offers Snowflake support in this version") + "\n");
  // The skip word names no project directory, so both path checks below list it as accepted;
  // without that, they would turn it down before unless_skipped sees it.
  const std::vector<std::string> skip_only = {std::string(connectors::kSkipAnswer)};
  const std::string dir = unless_skipped(prompts.ask({
      .message = "dbt project directory:",
      .placeholder = "/path/to/dbt/project",
      .help = "This will be the directory with " + connectors::literal("dbt_project.yml") + hint,
      .required = true,
      .path_checks = {{.child = "dbt_project.yml",
                       .is_dir = false,
                       .message = "Please enter a valid dbt project path (with dbt_project.yml)",
                       .accepted = skip_only},
                      {.child = "target/manifest.json",
                       .is_dir = false,
                       .message = "target/manifest.json not found. Please run 'dbt docs "
                                  "generate' in the directory to generate it and then try again.",
                       .accepted = skip_only}},
      .complete_paths = true,
  }));
  // A skip here also discards the directory already given, since nothing is returned until both
  // answers are in.
  const std::string account = unless_skipped(prompts.ask({
      .message = "Account Identifier of Snowflake Account Used with dbt:",
      .placeholder = "org-account_name",
      .help = snowflake::account::account_help() + hint,
      .required = true,
  }));
  // Relative answers resolve against the current directory and links are followed: "../shop" typed
  // in /work/app becomes /work/shop when no links are involved. canonical throws if the path no
  // longer exists, and the context adds the directory as typed.
  const auto canonical = with_context("resolving the dbt project directory " + dir,
                                      [&] { return std::filesystem::canonical(dir); });
  return {{std::string(kProjectDirKey), canonical.string()},
          {std::string(kSnowflakeAccountKey), account}};
}

}  // namespace corbel::dbt::setup
