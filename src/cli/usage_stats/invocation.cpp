/*
 * Builds the usage record of one run from the event, an id kept in a file, the project's id if
 * there is a configuration, and facts fixed when the program was built. Creating a record can
 * write to disk: the first run makes the id file and later runs read it back. Failures with that
 * file are thrown to the caller, so no record is made without an id.
 */
#include "cli/usage_stats/invocation.hpp"

#include <system_error>

#include "cli/log_targets.hpp"
#include "common/error.hpp"
#include "common/fs.hpp"
#include "common/logging.hpp"
#include "common/text/utf8.hpp"
#include "common/time.hpp"
#include "core/project/paths.hpp"

#ifndef CORBEL_RELEASE_BUILD
// A build that does not define the macro reports itself as "dev".
#define CORBEL_RELEASE_BUILD 0
#endif

namespace corbel::cli::usage_stats {

namespace {

// Gives the path in JSON quotes for the log; bytes that are not UTF-8 are replaced, so logging an
// odd path does not throw.
std::string quoted(const std::filesystem::path& path) {
  return nlohmann::json(path.string())
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string_view platform_name(Platform platform) {
  switch (platform) {
    case Platform::Windows:
      return "windows";
    case Platform::Linux:
      return "linux";
    case Platform::Mac:
      return "mac";
    case Platform::Unknown:
      break;
  }
  return "unknown";
}

std::string_view environment_name(RuntimeEnvironment environment) {
  switch (environment) {
    case RuntimeEnvironment::Prod:
      return "prod";
    case RuntimeEnvironment::Dev:
      return "dev";
    case RuntimeEnvironment::Test:
      break;
  }
  return "test";
}

Platform build_platform() {
#if defined(_WIN32)
  return Platform::Windows;
#elif defined(__APPLE__)
  return Platform::Mac;
#elif defined(__linux__)
  return Platform::Linux;
#else
  return Platform::Unknown;
#endif
}

RuntimeEnvironment build_environment() {
  return CORBEL_RELEASE_BUILD ? RuntimeEnvironment::Prod : RuntimeEnvironment::Dev;
}

std::string read_or_create_user_id(const std::filesystem::path& path) {
  // The directory comes first because the new file is written into it; mode 0700 limits it to its
  // owner.
  with_context("Getting user id", [&] { fs::create_dirs(path.parent_path(), 0700); });

  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  // Only a file that is certainly absent leads to a new id. Other results, such as denied access,
  // go on to the read and fail there, so an existing id is not replaced.
  if (status.type() == std::filesystem::file_type::not_found) {
    logging::debug(log_targets::kUsageStats, "User ID file not found: {}", quoted(path));
    std::string id = core::project::new_project_id();
    with_context("Writing user id file failed.", [&] { fs::write_file_atomic(path, id); });
    return id;
  }

  std::string content;
  try {
    content = fs::read_file(path);
  } catch (const std::exception& error) {
    // The detail goes to the debug log, while the caller gets a fixed message.
    logging::debug(log_targets::kUsageStats, "{}", error_text(error));
    throw Error("Failed to read user id file.");
  }
  if (!text::is_valid_utf8(content)) {
    logging::debug(log_targets::kUsageStats, "stream did not contain valid UTF-8");
    throw Error("Failed to read user id file.");
  }
  // The content is returned as it stands, without trimming.
  return content;
}

Invocation Invocation::create(UsageEvent event,
                              const std::optional<core::project::CorbelConfig>& config,
                              const std::optional<std::filesystem::path>& user_id_path) {
  const std::filesystem::path path = user_id_path ? *user_id_path : core::project::user_id_file();
  Invocation invocation;
  invocation.user_id = read_or_create_user_id(path);
  if (config) invocation.project_id = config->project_id;
  // If no time is available the field is left empty and the record is still made.
  invocation.created = datetime::now_rfc3339().value_or("");
  invocation.corbel_version = std::string(kCorbelVersion);
  invocation.schema_version = std::string(kSchemaVersion);
  invocation.platform = build_platform();
  invocation.event = std::move(event);
  invocation.environment = build_environment();
  return invocation;
}

}  // namespace corbel::cli::usage_stats
