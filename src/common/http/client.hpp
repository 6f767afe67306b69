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
//
// Input is bounded: an exchange in which no byte moves for the stall limit ends with a time-out
// ("error sending request for url (<url>): no data received for 120 seconds"), and an answer whose
// decoded body grows past the size cap ends with "the answer from <host> is larger than <N>
// bytes" (not retried). The bodies of all answers being received at once by a client and its
// copies are capped together too: the exchange whose answer takes them past the cap ends with
// "the answers being received from <host> and others at the same time are larger than <N> bytes"
// (not retried).

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "common/http/request.hpp"
#include "common/http/response.hpp"
#include "common/http/retry_policy.hpp"
#include "common/http/transport_error.hpp"

namespace corbel::http {

// Defaults of the stall limit and of the answer size cap.
inline constexpr std::chrono::milliseconds kDefaultStallLimit{std::chrono::seconds(120)};
inline constexpr std::size_t kDefaultMaxAnswerBytes = std::size_t{256} * 1024 * 1024;
inline constexpr std::size_t kDefaultMaxAnswerBytesInFlight = std::size_t{512} * 1024 * 1024;

struct ClientOptions {
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  // Limit on each whole exchange; none by default.
  std::optional<std::chrono::milliseconds> timeout;
  // An exchange in which no byte is sent or received for this long ends with a time-out.
  std::chrono::milliseconds stall_limit = kDefaultStallLimit;
  // Largest answer body accepted, counted after decoding (a small compressed answer can decode
  // to a huge one).
  std::size_t max_answer_bytes = kDefaultMaxAnswerBytes;
  // Largest sum of the bodies of the answers being received at the same time, so that several
  // large answers arriving together cannot exhaust memory before any reaches its own cap.
  std::size_t max_answer_bytes_in_flight = kDefaultMaxAnswerBytesInFlight;
  // CA certificates (PEM) that replace the system store; only tests set it.
  std::optional<std::filesystem::path> ca_bundle;
  // When set, every send retries transient failures with this policy.
  std::optional<RetryPolicy> retry;
};

class Client {
 public:
  explicit Client(ClientOptions options = {});

  // Sends the request (retrying as the options say) and returns the answer, whatever its status.
  // Throws TransportError when no answer arrives in the end: DeadlineError, nested over the last
  // attempt's failure, when the retry policy's deadline left no time for a further attempt.
  Response send(const Request& request) const;

  // Sends the request once, without retries.
  Response send_once(const Request& request) const;

  const ClientOptions& options() const;

 private:
  // One attempt; `time_left` (of a retry deadline) caps the exchange's time limit.
  Response perform(const Request& request,
                   std::optional<std::chrono::milliseconds> time_left) const;

  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace corbel::http
