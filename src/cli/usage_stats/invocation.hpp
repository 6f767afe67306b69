#pragma once
// The record sent for one run: the event with an anonymous user id, the project's id, versions,
// the operating system and the kind of build.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "cli/usage_stats/usage_event.hpp"
#include "common/fields/fields.hpp"
#include "core/project/corbel_config.hpp"

namespace corbel::cli::usage_stats {

enum class Platform { Windows, Linux, Mac, Unknown };
enum class RuntimeEnvironment { Prod, Dev, Test };

std::string_view platform_name(Platform platform);
std::string_view environment_name(RuntimeEnvironment environment);

// The operating system this program was built for.
Platform build_platform();
// "prod" for a release build, "dev" otherwise.
RuntimeEnvironment build_environment();

inline constexpr std::string_view kCorbelVersion = "0.1.0";
inline constexpr std::string_view kSchemaVersion = "0.0.1";

struct Invocation {
  std::string created;
  std::string user_id;
  std::optional<std::string> project_id;
  std::string corbel_version;
  std::string schema_version;
  Platform platform = Platform::Unknown;
  UsageEvent event;
  RuntimeEnvironment environment = RuntimeEnvironment::Dev;

  // Builds the record for `event`. The user id comes from `user_id_path` (by default
  // ~/.corbel/uid), which is created with a new random id when missing; its directory is created
  // (0700) when missing. Errors: "Getting user id" over a directory error, "Writing user id file
  // failed.", "Failed to read user id file.".
  static Invocation create(UsageEvent event,
                           const std::optional<core::project::CorbelConfig>& config,
                           const std::optional<std::filesystem::path>& user_id_path = std::nullopt);

  bool operator==(const Invocation&) const = default;
};

// The fields in the order they are sent.
constexpr auto record_fields(std::type_identity<Invocation>) {
  using I = Invocation;
  using fields::field;
  return fields::fields(
      "Invocation", field("created", &I::created), field("user_id", &I::user_id),
      field("project_id", &I::project_id), field("corbel_version", &I::corbel_version),
      field("schema_version", &I::schema_version), field("platform", &I::platform),
      field("event", &I::event), field("environment", &I::environment));
}

// The anonymous user id kept at `path`: the file's whole content as read, or a new version-4
// UUID written there when the file does not exist.
std::string read_or_create_user_id(const std::filesystem::path& path);

}  // namespace corbel::cli::usage_stats
