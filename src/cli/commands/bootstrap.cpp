#include "cli/commands/bootstrap.hpp"

#include <exception>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/commands/fetch.hpp"
#include "cli/project_loading.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/logging.hpp"
#include "core/config/assets/asset_docs.hpp"
#include "core/config/assets/asset_files.hpp"
#include "core/config/schema/env_schema.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/config/users/groups_from_graph.hpp"
#include "core/config/users/user_files.hpp"
#include "core/project/paths.hpp"

namespace corbel::cli {

CommandSpec Bootstrap::definition() {
  return command_spec(kName, "Fetch and build out initial configuration files for a project",
                      {flag_arg("no_fetch", 'n', "no-fetch",
                                "Don't fetch the current configuration before generating the "
                                "configuration files"),
                       flag_arg("overwrite", 'o', "overwrite", "Overwrite files if they exists")});
}

Bootstrap Bootstrap::from_matches(const ArgMatches& matches) {
  return Bootstrap{.no_fetch = required_flag(matches, "no_fetch"),
                   .overwrite = required_flag(matches, "overwrite")};
}

usage_stats::UsageEvent Bootstrap::usage_event(const StartupConfig&) const {
  return usage_stats::InvokedBootstrap{.no_fetch = no_fetch, .overwrite = overwrite};
}

void Bootstrap::run(const CommandContext& context) const {
  namespace assets = core::config::assets;
  namespace users = core::config::users;
  namespace paths = core::project;
  constexpr const char* kTarget = "corbel_lib";
  if (!no_fetch) {
    fetch_first(context, "Fetching data before bootstrap");
  }
  auto project = load_project_or_hint(context.project_dir, context.reporter);
  (void)project.try_access_graph();

  // Every document is built before anything on disk is touched.
  const users::GroupConfig groups = users::bootstrap_group_config(project);
  const auto asset_docs = assets::bootstrap_asset_docs(project);
  users::UserDocs user_docs = users::bootstrap_user_docs(project);

  if (!overwrite) {
    if (auto existing = first_bootstrapped_path(context.project_dir)) {
      throw Error(existing->string() +
                  " already exists; run `corbel bootstrap --overwrite` to overwrite the existing "
                  "configuration");
    }
  } else {
    std::error_code ec;
    if (std::filesystem::remove(paths::groups_cfg_path(), ec)) {
      std::cout << "removed existing groups file\n";
    }
    if (std::filesystem::remove_all(paths::assets_cfg_root(), ec) > 0 && !ec) {
      std::cout << "removed existing asset directory\n";
    }
    if (std::filesystem::remove_all(paths::users_cfg_root(), ec) > 0 && !ec) {
      std::cout << "removed existing users directory\n";
    }
  }

  try {
    users::write_group_config_file(groups);
  } catch (const std::exception& e) {
    logging::warn(kTarget, "failed to write groups file: {}", e.what());
  }
  assets::write_asset_docs(asset_docs);
  refresh_asset_files_from_graph(project, context.reporter);
  users::write_user_docs(std::move(user_docs));
  refresh_user_files_from_graph(project, context.reporter);
  std::cout << console::green("\nSuccessfully bootstrapped your environment! \U0001F389\U0001F389")
            << "\n";
  std::cout.flush();

  const std::string schema = core::config::schema::generate_env_schema(project);
  core::config::schema::write_config_schema(schema, ".");
}

}  // namespace corbel::cli
