/*
 * Runs one SQL statement over HTTP: it submits the statement, waits until the platform has
 * finished it and hands back the body text. A statement goes from submit through send, which
 * repeats transient failures within a deadline, and then through poll_to_end, which asks for the
 * status while the answer is 202. The build methods take a token from get_jwt when the request is
 * to be authenticated. The token cache is shared between calls and guarded by its own mutex.
 * fetch_partition stands apart from this path and needs the handle of a statement that has already
 * finished.
 */
#include "snowflake/client/rest_client.hpp"

#include <algorithm>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/error.hpp"
#include "common/http/response.hpp"
#include "common/http/retry_after.hpp"
#include "common/http/retry_policy.hpp"
#include "common/http/transport_error.hpp"
#include "common/http/url_parts.hpp"
#include "common/logging.hpp"
#include "common/text/ascii.hpp"
#include "common/text/bounded_json.hpp"
#include "common/text/json_quote.hpp"
#include "common/text/percent_encoding.hpp"
#include "snowflake/client/account_host.hpp"
#include "snowflake/client/jwt.hpp"
#include "snowflake/client/statement_error.hpp"
#include "snowflake/events.hpp"
#include "snowflake/log_targets.hpp"

namespace corbel::snowflake::client {

namespace {

// The retries are the statement client's own (see SnowflakeRestClient::send): a resubmitted
// statement differs from its first submission.
http::ClientOptions client_options(const ClientHooks& hooks) {
  http::ClientOptions options;
  options.connect_timeout = kConnectTimeout;
  options.stall_limit = hooks.stall_limit;
  // An empty SSL_CERT_FILE counts as unset, so ca_bundle keeps its default instead of becoming an
  // empty path.
  if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle != nullptr && *bundle != '\0') {
    options.ca_bundle = std::filesystem::path(bundle);
  }
  return options;
}

http::RetryPolicy retry_policy(bool retry, const ClientHooks& hooks, diagnostics::Sink& sink) {
  auto policy = http::RetryPolicy::exponential_backoff();
  policy.sink = &sink;
  // An unset hook is skipped, since copying an empty std::function over the policy's own would
  // take away its default.
  if (hooks.sleeper) policy.sleeper = hooks.sleeper;
  if (hooks.random_unit) policy.random_unit = hooks.random_unit;
  if (hooks.steady_now) policy.now = hooks.steady_now;
  policy.deadline = hooks.answer_deadline;
  // Without retries the deadline still bounds the one attempt.
  if (!retry) policy.max_retries = 0;
  return policy;
}

// The wait an answer of 429 or 503 asks for in its Retry-After field (whole seconds); none for
// other answers, a missing field or a date.
std::optional<std::chrono::milliseconds> retry_after(const http::Response& response) {
  // A Retry-After on another transient status, such as 500, is ignored, and the policy's back-off
  // is used.
  if (response.status != 429 && response.status != 503) return std::nullopt;
  return http::retry_after_delay(response);
}

std::string new_request_id() {
  // The generator must not be used by several threads at once, so each thread has its own, kept
  // between calls.
  thread_local boost::uuids::random_generator generate;
  return boost::uuids::to_string(generate());
}

// `url` with one more query parameter.
std::string with_parameter(const std::string& url, std::string_view parameter) {
  // The first parameter opens the query with "?", a later one follows with "&": build_request
  // turns .../statements into .../statements?requestId=<id> and, for a resubmission, into
  // .../statements?requestId=<id>&retry=true.
  return url + (url.find('?') == std::string::npos ? "?" : "&") + std::string(parameter);
}

std::uint64_t system_seconds() {
  // The cast drops the fraction: 12.9 s after the epoch reads as 12. get_jwt needs such whole
  // seconds to find its kept token again.
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::system_clock::now().time_since_epoch())
                                        .count());
}

// The account identifier becomes part of a host name: only the characters of an identifier
// (letters, digits, "_", "-", and "." before a region) may stand in it.
void check_account(std::string_view account) {
  // A character whose lower and upper case differ is a letter, so no ranges are needed; a slash or
  // a colon fails. Empty text passes here, but checked has turned it away before.
  const bool plain = std::all_of(account.begin(), account.end(), [](char c) {
    return text::is_ascii_digit(c) || text::ascii_lower(c) != text::ascii_upper(c) || c == '_' ||
           c == '-' || c == '.';
  });
  if (!plain) {
    throw Error("the account identifier \"" + text::excerpt(account) +
                "\" may hold only letters, digits, \"_\", \"-\" and \".\"");
  }
}

// The bearer token goes to `url`: in clear text only to this machine.
void check_url(std::string_view url) {
  // Only a URL that names plain HTTP is checked; any other text fails as the request's own error.
  if (!text::equals_ignore_ascii_case(url.substr(0, 7), "http://")) return;
  // The host as the request will reach it, past any user part ("localhost:x@elsewhere").
  const std::string host = http::host_of(std::string(url));
  // The host must equal one of these texts; a name that merely starts with one, such as
  // localhost.example, is refused.
  if (host == "127.0.0.1" || host == "localhost" || host == "[::1]") return;
  throw Error("refusing the Snowflake `url` \"" + text::excerpt(url) +
              "\": it must start with https:// (http:// only for a loopback host such as "
              "127.0.0.1), so that the token is never sent in clear text");
}

// Returns its argument so that the constructor can validate inside the initialiser of
// credentials_, before the other members are built. The account is checked even when a url is
// given and statements_endpoint does not use the account.
const SnowflakeCredentials& checked(const SnowflakeCredentials& c) {
  if (c.account.empty() || c.role.empty() || c.user.empty() || c.warehouse.empty() ||
      c.private_key.empty() || c.public_key_fp.empty()) {
    throw Error(
        "Credentials are missing. Please make sure your connectors.yaml file is correct. "
        "Credentials received: " +
        diagnostic_text(c));
  }
  check_account(c.account);
  if (c.url) check_url(*c.url);
  return c;
}

std::string quoted(const std::string& statement) { return text::json_quote(statement); }

// "30 minutes", "45 seconds", or milliseconds for limits that are neither.
std::string describe_wait(std::chrono::milliseconds wait) {
  // 1800000 divides by 60000 and gives "30 minutes"; 90000 does not, but divides by 1000 and gives
  // "90 seconds"; 1500 divides by neither and gives "1500 ms". Zero is kept out of the minutes and
  // reads "0 seconds".
  const auto count = wait.count();
  if (count != 0 && count % 60000 == 0) {
    return std::to_string(count / 60000) + (count == 60000 ? " minute" : " minutes");
  }
  if (count % 1000 == 0)
    return std::to_string(count / 1000) + (count == 1000 ? " second" : " seconds");
  return std::to_string(count) + " ms";
}

}  // namespace

// {"statementHandle":"abc"} and ["abc"] both give abc. An object without the member, an array of
// another length or a plain value leaves handle null and fails as missing; a member that is null
// or a number is found, but fails as not a string.
std::string parse_accepted_response(const std::string& body) {
  const auto value = text::parse_json(body);
  const nlohmann::json* handle = nullptr;
  if (value.is_object()) {
    auto it = value.find("statementHandle");
    if (it != value.end()) handle = &*it;
  } else if (value.is_array() && value.size() == 1) {
    handle = &value[0];
  }
  if (handle == nullptr) throw Error("missing field `statementHandle` in the accepted answer");
  if (!handle->is_string()) throw Error("invalid type: `statementHandle` is not a string");
  return handle->get<std::string>();
}

// Members are initialised in the order of their declaration, so hooks_ must stay declared before
// retry_ and http_, which read it; the parameter hooks has been moved from by then.
SnowflakeRestClient::SnowflakeRestClient(SnowflakeCredentials credentials, bool retry,
                                         ClientHooks hooks, diagnostics::Sink& sink)
    : credentials_(checked(credentials)),
      hooks_(std::move(hooks)),
      sink_(&sink),
      retry_(retry_policy(retry, hooks_, sink)),
      http_(client_options(hooks_)) {
  // A bad key does not fail the construction: requests with authenticate set to false never need
  // it and can still be sent.
  try {
    signing_key_ = SigningKey::parse(credentials_.private_key);
  } catch (...) {
    signing_key_error_ = std::current_exception();
  }
}

std::string SnowflakeRestClient::statements_endpoint() const {
  // A configured url is used whole, path included; the fixed path is added to the account's host
  // alone.
  if (credentials_.url) return *credentials_.url;
  return "https://" + account_host(credentials_.account) + "/api/v2/statements";
}

// Reads the clock twice; the pair of readings goes into the token and is also the key of the
// cache. If the second turns between the readings, say 100 and 101, the next call reads 101 and
// 101 and signs a new token.
std::string SnowflakeRestClient::get_jwt() const {
  const auto now = hooks_.clock_seconds ? hooks_.clock_seconds : system_seconds;
  const std::uint64_t first = now();
  const std::uint64_t second = now();
  if (!signing_key_) std::rethrow_exception(signing_key_error_);
  {
    const std::lock_guard lock(tokens_->mutex);
    // An empty token marks a cache not filled yet. Without this test a clock that reads 0 would
    // match the initial readings and get an empty token.
    if (!tokens_->token.empty() && tokens_->first_reading == first &&
        tokens_->second_reading == second) {
      return tokens_->token;
    }
  }
  // Signing runs outside the lock, so threads do not wait for one another's signature. Two may
  // sign at once; the last to store wins, and each returns the token of its own readings.
  std::string token = make_jwt(credentials_, *signing_key_, first, second);
  const std::lock_guard lock(tokens_->mutex);
  tokens_->first_reading = first;
  tokens_->second_reading = second;
  tokens_->token = token;
  return token;
}

namespace {

http::Request with_headers(http::Request request, const SnowflakeRestClient& client,
                           bool authenticate) {
  request.header("Content-Type", "application/json")
      .header("Accept", "application/json")
      .header("X-Snowflake-Authorization-Token-Type", "KEYPAIR_JWT")
      .header("User-Agent", "corbel-labs");
  // The token is fetched while the request is built, so a request that waits or is sent again
  // carries the token of its build time.
  if (authenticate) {
    const std::string token = with_context("failed to get jwt", [&] { return client.get_jwt(); });
    request.header("Authorization", "Bearer " + token);
  }
  return request;
}

}  // namespace

http::Request SnowflakeRestClient::build_request(const StatementRequest& request) const {
  // Each call draws a new id, so two requests built this way carry different ids; submit uses the
  // other overload to keep one id across retries.
  return build_request(request, new_request_id(), false);
}

http::Request SnowflakeRestClient::build_request(const StatementRequest& request,
                                                 const std::string& request_id,
                                                 bool resubmission) const {
  nlohmann::json body = nlohmann::json::object();
  body["statement"] = request.statement;
  body["warehouse"] = credentials_.warehouse;
  body["role"] = credentials_.role;
  std::string url = with_parameter(statements_endpoint(),
                                   "requestId=" + text::percent_encode_unreserved(request_id));
  if (resubmission) url = with_parameter(url, "retry=true");
  auto out = http::Request::post(std::move(url));
  out.body = http::to_json_text(body);
  return with_headers(std::move(out), *this, request.authenticate);
}

http::Request SnowflakeRestClient::build_poll_request(const StatementRequest& request,
                                                      std::string handle) const {
  // The handle comes out of an answer, so it is percent-encoded: a "/" in it stays inside its one
  // path segment.
  return with_headers(
      http::Request::get(statements_endpoint() + "/" + text::percent_encode_unreserved(handle)),
      *this, request.authenticate);
}

http::Request SnowflakeRestClient::build_partition_request(const StatementRequest& request,
                                                           const std::string& handle,
                                                           std::size_t partition) const {
  return with_headers(
      http::Request::get(statements_endpoint() + "/" + text::percent_encode_unreserved(handle) +
                         "?partition=" + std::to_string(partition)),
      *this, request.authenticate);
}

namespace {

// One send with its retries, as the retry policy's own loop runs them, but with the request of
// a retry given apart and the platform's Retry-After honoured.
http::Response send_with_retries(const http::Client& http, const http::RetryPolicy& retry,
                                 const http::Request& first,
                                 const std::function<http::Request()>& again) {
  // The deadline counts from here for the attempts and the waits together.
  const auto started = retry.current_time();
  // Empty when the policy has no deadline; otherwise the result can be zero or negative once the
  // time is used up.
  const auto time_left = [&]() -> std::optional<std::chrono::milliseconds> {
    if (!retry.deadline) return std::nullopt;
    const auto spent =
        std::chrono::duration_cast<std::chrono::milliseconds>(retry.current_time() - started);
    return *retry.deadline - spent;
  };
  // The resubmission is built (and its token signed) only when a retry needs it.
  std::optional<http::Request> resubmission;
  std::uint32_t connect_retries = 0;
  for (std::uint32_t retries = 0;; ++retries) {
    // Later retries reuse the request built for the first retry, its token included. Without a
    // builder, as for polls and partitions, the first request itself is repeated.
    if (retries > 0 && !resubmission) resubmission = again ? again() : first;
    // A copy, so that the time-out cut below does not stay in the stored request and shorten
    // further attempts.
    http::Request attempt = retries == 0 ? first : *resubmission;
    if (const auto left = time_left()) {
      // Each attempt gets only the time left (at least 1 ms: libcurl reads 0 as no limit).
      const auto cut = std::max(*left, std::chrono::milliseconds(1));
      attempt.timeout = attempt.timeout ? std::min(*attempt.timeout, cut) : cut;
    }
    std::string cause;
    std::optional<http::Response> answer;
    std::exception_ptr failure;
    std::optional<std::chrono::milliseconds> asked;
    try {
      http::Response response = http.send_once(attempt);
      // A transient answer after the last retry is returned, not thrown, and the callers report
      // its status like that of any other error answer.
      if (retries >= retry.max_retries || !http::RetryPolicy::is_transient(response)) {
        return response;
      }
      // The cause and the wait must be read before the response is moved into answer.
      cause = http::StatusError(response.status, response.url).what();
      asked = retry_after(response);
      answer = std::move(response);
    } catch (const http::TransportError& error) {
      if (retries >= retry.max_retries || !error.is_transient()) throw;
      // For a failed connection the policy names its own wait; if it names none, the failure ends
      // the send at once.
      if (error.kind() == http::TransportErrorKind::Connect) {
        asked = retry.connect_retry_wait_for(retries, connect_retries);
        if (!asked) throw;
      }
      cause = error.what();
      failure = std::current_exception();
    }
    // A wait that was asked for is capped at max_interval. Even one of 0 counts as asked and
    // replaces the back-off.
    const auto wait = asked ? std::min(*asked, retry.max_interval) : retry.backoff(retries);
    // With a deadline of 75 s and a first attempt that stalled for 60 s, 15 s are left: a wait of
    // 2 s leaves the next attempt 13 s, while a wait of 15 s or more gives up here without
    // sleeping.
    if (const auto left = time_left(); left && wait >= *left) {
      // No time for another attempt: a transient answer is passed on as after the last retry.
      if (answer) return std::move(*answer);
      // With no answer, failure holds the transport error. Throwing it again makes it the current
      // exception, which throw_with_nested attaches to the DeadlineError. retries + 1 is the
      // number of attempts made.
      try {
        std::rethrow_exception(failure);
      } catch (const http::TransportError&) {
        std::throw_with_nested(http::DeadlineError(*retry.deadline, retries + 1, cause));
      }
    }
    retry.wait_before_retry(retries, wait, cause);
  }
}

}  // namespace

http::Response SnowflakeRestClient::send(const http::Request& first,
                                         const std::function<http::Request()>& again,
                                         const StatementRequest& statement) const {
  http::Response response;
  try {
    response = send_with_retries(http_, retry_, first, again);
  } catch (const http::DeadlineError& error) {
    std::throw_with_nested(Error("statement " + quoted(statement.statement) + ": " + error.what()));
  } catch (const http::TransportError&) {
    std::throw_with_nested(Error("couldn't send request"));
  }
  // A redirect is neither 202 nor an error status, so without this check poll_to_end would pass it
  // on as the final answer. Statuses from 400 up are returned for the callers to judge.
  response.error_for_redirect();
  return response;
}

void SnowflakeRestClient::pause(std::chrono::milliseconds wait) const {
  if (hooks_.sleeper) {
    hooks_.sleeper(wait);
  } else {
    std::this_thread::sleep_for(wait);
  }
}

std::chrono::steady_clock::time_point SnowflakeRestClient::now() const {
  // The retry policy takes its time from the same hook, so replacing it moves the answer deadline
  // and the statement limit together.
  return hooks_.steady_now ? hooks_.steady_now() : std::chrono::steady_clock::now();
}

// The caller has already ruled out an error status in the first answer: anything but 202 comes
// back at once, unchanged.
http::Response SnowflakeRestClient::poll_to_end(
    const StatementRequest& request, http::Response response,
    std::chrono::steady_clock::time_point submitted) const {
  while (response.status == 202) {
    pause(kPollInterval);
    std::string handle;
    try {
      // The handle is read afresh from each 202 answer, and before the limit is checked, because
      // the limit's error names it.
      handle = parse_accepted_response(response.text());
    } catch (...) {
      std::throw_with_nested(Error("error decoding response body"));
    }
    // The time runs from before the submission, so the submission's own retries count towards the
    // limit.
    if (now() - submitted >= hooks_.statement_wait_limit) {
      throw Error("statement " + quoted(request.statement) + " was still running after " +
                  describe_wait(hooks_.statement_wait_limit) + " (statement handle " + handle +
                  ")");
    }
    response = send(build_poll_request(request, std::move(handle)), request);
    if (response.is_client_error() || response.is_server_error()) {
      throw StatementStatusError(response);
    }
  }
  return response;
}

std::string SnowflakeRestClient::execute(const StatementRequest& request) const {
  const auto submitted = now();
  logging::debug(log_targets::kRest, "starting query: {}", quoted(request.statement));
  http::Response response = submit(request);
  if (response.is_client_error() || response.is_server_error()) {
    // The refusal is told to the sink before it is thrown. An error status met while polling is
    // thrown by poll_to_end without this event.
    const StatementStatusError status(response);
    events::emit(*sink_,
                 events::StatementRefused{.statement = request.statement, .error = status.what()});
    throw status;
  }
  response = poll_to_end(request, std::move(response), submitted);
  std::string body = with_context("couldn't get body text", [&] { return response.text(); });
  logging::debug(log_targets::kRest, "completed query: {}", quoted(request.statement));
  return body;
}

http::Response SnowflakeRestClient::submit(const StatementRequest& request) const {
  // Drawn once, outside the builder: with a new id per attempt the platform could not tell a retry
  // from a new statement.
  const std::string request_id = new_request_id();
  auto build = [&](bool resubmission) {
    return with_context("failed to get request for query " + quoted(request.statement),
                        [&] { return build_request(request, request_id, resubmission); });
  };
  // The first request is built before send starts, so a key error arises before anything is sent.
  // The lambdas hold request_id by reference, which is valid because send finishes before this
  // method returns.
  return send(
      build(false), [&] { return build(true); }, request);
}

void SnowflakeRestClient::execute_no_result(const StatementRequest& request) const {
  const auto submitted = now();
  http::Response response = submit(request);
  if (response.is_client_error() || response.is_server_error()) {
    // Unlike execute, this throws a plain Error with the platform's message and emits no event.
    throw Error(statement_error_message(response));
  }
  // A 202 says only that the statement is still running: its end decides.
  poll_to_end(request, std::move(response), submitted);
}

std::string SnowflakeRestClient::fetch_partition(const StatementRequest& request,
                                                 const std::string& handle,
                                                 std::size_t partition) const {
  const http::Response response =
      send(build_partition_request(request, handle, partition), request);
  // A 202 is not polled here and its body would be returned as it is, so the statement must have
  // finished before.
  if (response.is_client_error() || response.is_server_error()) {
    throw StatementStatusError(response);
  }
  return with_context("couldn't get body text", [&] { return response.text(); });
}

}  // namespace corbel::snowflake::client
