#pragma once
// The Snowflake SQL API v2 client: one JSON request per statement to the account's statements
// endpoint, key-pair token per request, polling of running statements, retries of transient
// failures.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "common/diagnostics.hpp"
#include "common/http/client.hpp"
#include "common/http/request.hpp"
#include "common/http/retry_policy.hpp"
#include "snowflake/client/credentials.hpp"
#include "snowflake/client/jwt.hpp"

namespace corbel::snowflake::client {

struct StatementRequest {
  std::string statement;
  // When false, no Authorization header is sent at all.
  bool authenticate = true;
};

// Interval between status requests of a statement that is still running.
inline constexpr std::chrono::milliseconds kPollInterval{1500};
// Longest a statement may keep running before its run gives up. Generous: reads of the account
// usage views can take minutes.
inline constexpr std::chrono::milliseconds kStatementWaitLimit{std::chrono::minutes(30)};

// Longest a statement waits for the answer to one of its requests (the submission, a status
// request, a partition), attempts and retry waits included. With the stall limit below a server
// that never answers ends a fetch's two phases of reads in well under 200 s.
inline constexpr std::chrono::milliseconds kAnswerDeadline{std::chrono::seconds(75)};
// An attempt in which no byte moves for this long ends (and is retried while time is left).
inline constexpr std::chrono::milliseconds kStallLimit{std::chrono::seconds(60)};

// Injection points for tests and benchmarks; the defaults are the real clocks, real sleeping and
// the standard limits.
struct ClientHooks {
  // Pause between status requests of a running statement (1.5 s) and before retries.
  std::function<void(std::chrono::milliseconds)> sleeper;
  // Whole seconds since the Unix epoch, for the token's issue times.
  std::function<std::uint64_t()> clock_seconds;
  // Replaces the random jitter of the retry waits (a number in [0, 1)).
  std::function<double()> random_unit;
  // Monotonic time, for the total wait of a running statement.
  std::function<std::chrono::steady_clock::time_point()> steady_now;
  // Total time from submitting a statement after which a statement still running fails.
  std::chrono::milliseconds statement_wait_limit = kStatementWaitLimit;
  // See kAnswerDeadline and kStallLimit.
  std::chrono::milliseconds answer_deadline = kAnswerDeadline;
  std::chrono::milliseconds stall_limit = kStallLimit;
};
// Every request gets a connect time-out so a dead network never stalls a command.
inline constexpr std::chrono::milliseconds kConnectTimeout{std::chrono::seconds(30)};

// The statement handle of a 202 answer: the member statementHandle of an object, or the single
// element of an array. Throws Error when it is missing or not a string.
std::string parse_accepted_response(const std::string& body);

class SnowflakeRestClient {
 public:
  // Fails with the credentials error when one of the six required values is empty. The client
  // says its retries and refused statements to `sink`, which outlives it.
  SnowflakeRestClient(SnowflakeCredentials credentials, bool retry, ClientHooks hooks = {},
                      diagnostics::Sink& sink = diagnostics::silent());

  const SnowflakeCredentials& credentials() const { return credentials_; }

  // The statements endpoint: the url credential, or the account's endpoint.
  std::string statements_endpoint() const;

  // The token for the clock's readings now. RS256 signatures are deterministic, so the token of
  // the latest readings is kept and given again while the readings stay the same (every request
  // in one second) instead of being signed once more.
  std::string get_jwt() const;
  // The submission of a statement, under a fresh request id.
  http::Request build_request(const StatementRequest& request) const;
  // The submission under `request_id` (a UUID per statement, sent as the requestId parameter);
  // a resubmission also says retry=true, so that the platform runs the statement only once
  // when the first answer was lost.
  http::Request build_request(const StatementRequest& request, const std::string& request_id,
                              bool resubmission) const;
  http::Request build_poll_request(const StatementRequest& request, std::string handle) const;
  // The request for one further partition of a finished statement's result set.
  http::Request build_partition_request(const StatementRequest& request, const std::string& handle,
                                        std::size_t partition) const;

  // Runs the statement to the end and returns the final answer's body text. A statement still
  // running when the wait limit has passed since it was submitted fails with "statement
  // <quoted statement> was still running after <limit> (statement handle <handle>)". Each retry
  // is said to the sink (http::events::RetryScheduled) with its cause and wait, and a first
  // answer with an error status as events::StatementRefused. A request of the statement that gets
  // no answer before the answer deadline fails with "statement <quoted statement>: no answer within
  // <deadline> over <n> attempts: <the last attempt's failure>"; any other failure to get an answer
  // with "couldn't send request". An answer that redirects fails with the redirect error, naming
  // the host it points to (redirects are never followed).
  std::string execute(const StatementRequest& request) const;
  // Runs the statement to the end as execute does, without reading its result: a first answer
  // of 400 to 599 fails with statement_error_message; a statement answered 202 is polled, and
  // its final answer decides (a failure fails with its status and the platform's message, one
  // still running at the wait limit with execute's error).
  void execute_no_result(const StatementRequest& request) const;
  // Reads partition `partition` (1 and up) of a finished statement and returns its body text.
  std::string fetch_partition(const StatementRequest& request, const std::string& handle,
                              std::size_t partition) const;

 private:
  // Sends `first`, then what `again` builds for each retry of a transient failure (a status of 500
  // to 599, 408 or 429, or a failed, stalled or cut-off exchange) while the retry policy and its
  // deadline allow. The wait before a retry is the policy's back-off, or the answer's
  // Retry-After (in seconds) on 429 and 503.
  http::Response send(const http::Request& first, const std::function<http::Request()>& again,
                      const StatementRequest& statement) const;
  // Retries send `request` again.
  http::Response send(const http::Request& request, const StatementRequest& statement) const {
    return send(request, nullptr, statement);
  }
  // Submits the statement, resubmitting it under the same request id after a lost answer.
  http::Response submit(const StatementRequest& request) const;
  void pause(std::chrono::milliseconds wait) const;
  std::chrono::steady_clock::time_point now() const;
  // Polls a statement while its answer is 202, until the final answer (returned), an answer of
  // 400 to 599 (thrown as StatementStatusError) or the wait limit since `submitted`.
  http::Response poll_to_end(const StatementRequest& request, http::Response response,
                             std::chrono::steady_clock::time_point submitted) const;

  SnowflakeCredentials credentials_;
  // The private key is read once; a key that cannot be read fails every token with its error.
  std::optional<SigningKey> signing_key_;
  std::exception_ptr signing_key_error_;
  struct TokenCache {
    std::mutex mutex;
    std::uint64_t first_reading = 0;
    std::uint64_t second_reading = 0;
    std::string token;
  };
  std::shared_ptr<TokenCache> tokens_ = std::make_shared<TokenCache>();
  ClientHooks hooks_;
  diagnostics::Sink* sink_;
  http::RetryPolicy retry_;
  http::Client http_;
};

}  // namespace corbel::snowflake::client
