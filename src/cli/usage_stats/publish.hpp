#pragma once
// Publication of the usage event: one POST of the run's Invocation as a document of the
// telemetry collection.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "cli/usage_stats/usage_event.hpp"
#include "core/project/corbel_config.hpp"

namespace corbel::cli::usage_stats {

struct PublishSettings {
  // Scheme, host and optional port of the document store, without a final "/". Empty: this build
  // sends nothing and publication fails softly.
  std::string base_url;
  // "corbel_telemetry" for a release build, "corbel_dev_telemetry" otherwise.
  std::string collection;
  // The user id file; ~/.corbel/uid when not set.
  std::optional<std::filesystem::path> user_id_file;
};

// The settings this build was made with (the telemetry URL build setting and the build kind).
PublishSettings build_publish_settings();

// The collection that receives this build's events.
std::string_view build_collection();

// The documents endpoint of `collection`:
// <base>/v1/projects/corbel-cli-telemetry/databases/(default)/documents/<collection>/
std::string documents_url(std::string_view base_url, std::string_view collection);

// Sends the event unless `config` turns statistics off (with no configuration it is sent).
// Succeeds when nothing had to be sent or when any HTTP answer came back, whatever its status;
// throws when the record cannot be built ("Creating anonymous usage statistics invocation." over
// the cause), when the build has no endpoint, or when no answer arrives (the HTTP client's error).
// The post has a short overall time-out so a dead network cannot stall a command.
void publish_usage(UsageEvent event, const std::optional<core::project::CorbelConfig>& config);
void publish_usage(UsageEvent event, const std::optional<core::project::CorbelConfig>& config,
                   const PublishSettings& settings);

}  // namespace corbel::cli::usage_stats
