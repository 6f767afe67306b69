#pragma once
// HTTP client over libcurl.
//
//   corbel::http::Client client({.connect_timeout = std::chrono::seconds(10)});
//   auto response = client.send(corbel::http::Request::post(url).json(body));
//
// One Client (and its copies, which share state) can be used from many threads at once: each
// exchange runs on its own curl handle, and a curl share handle holds the connection cache, DNS
// cache and TLS sessions, so connections are reused across requests and threads. Redirects are
// never followed; compressed answers (gzip, deflate, br) are asked for and decoded; the usual proxy
// variables (http_proxy, https_proxy, no_proxy) are honoured; the system CA store verifies
// servers unless a CA bundle is given. Nothing about a request (headers, bodies) is logged.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/http/request.hpp"
#include "common/http/response.hpp"
#include "common/http/retry_policy.hpp"
#include "common/http/transport_error.hpp"

namespace corbel::http {

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Limit on each whole exchange; none by default.
  std::optional<std::chrono::milliseconds> timeout;
  // CA certificates (PEM) that replace the system store; only tests set it.
  std::optional<std::filesystem::path> ca_bundle;
  // When set, every send retries transient failures with this policy.
  std::optional<RetryPolicy> retry;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});

  // Sends the request (retrying as the options say) and returns the answer, whatever its status.
  // Throws TransportError when no answer arrives in the end.
  Response send(const Request& request) const;

  // Sends the request once, without retries.
  Response send_once(const Request& request) const;

  const ClientOptions& options() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace corbel::http
