#include "cli/usage_stats/publish.hpp"

#include <chrono>

#include "cli/usage_stats/firestore_serializer.hpp"
#include "cli/usage_stats/invocation.hpp"
#include "common/error.hpp"
#include "common/http/client.hpp"

#ifndef CORBEL_TELEMETRY_URL
#define CORBEL_TELEMETRY_URL ""
#endif
#ifndef CORBEL_RELEASE_BUILD
#define CORBEL_RELEASE_BUILD 0
#endif

namespace corbel::cli::usage_stats {

namespace {

constexpr std::string_view kDocumentsPath =
    "/v1/projects/corbel-cli-telemetry/databases/(default)/documents/";

// The client for usage posts, made once per process on first use. The limits keep an unreachable
// or slow endpoint from holding up the command for more than a few seconds.
const http::Client& usage_client() {
  static const http::Client client = [] {
    http::ClientOptions options;
    options.connect_timeout = std::chrono::seconds(2);
    options.timeout = std::chrono::seconds(3);
    return http::Client(options);
  }();
  return client;
}

}  // namespace

std::string_view build_collection() {
  return CORBEL_RELEASE_BUILD ? "corbel_telemetry" : "corbel_dev_telemetry";
}

PublishSettings build_publish_settings() {
  PublishSettings settings;
  settings.base_url = CORBEL_TELEMETRY_URL;
  settings.collection = std::string(build_collection());
  return settings;
}

std::string documents_url(std::string_view base_url, std::string_view collection) {
  std::string url(base_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += kDocumentsPath;
  url += collection;
  url += '/';
  return url;
}

void publish_usage(UsageEvent event, const std::optional<core::project::CorbelConfig>& config) {
  publish_usage(std::move(event), config, build_publish_settings());
}

void publish_usage(UsageEvent event, const std::optional<core::project::CorbelConfig>& config,
                   const PublishSettings& settings) {
  if (config && !config->allow_anonymous_usage_statistics) return;

  const Invocation invocation = with_context(
      "Creating anonymous usage statistics invocation.",
      [&] { return Invocation::create(std::move(event), config, settings.user_id_file); });
  const std::string body = encode_document(invocation);

  if (settings.base_url.empty()) {
    throw Error("no usage statistics endpoint is configured in this build");
  }
  http::Request request =
      http::Request::post(documents_url(settings.base_url, settings.collection));
  request.header("Content-Type", "application/json");
  request.body = body;
  // Any answer counts, whatever its status; only a failed exchange is an error.
  usage_client().send(request);
}

}  // namespace corbel::cli::usage_stats
