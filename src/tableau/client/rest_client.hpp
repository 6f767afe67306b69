#pragma once
// The signed-in client of the Tableau REST API (version 3.16) and of its Metadata API (GraphQL).
//
//   auto client = TableauRestClient::connect(credentials);       // signs in
//   auto users = client.fetch_json_response(
//       client.build_request("users", std::nullopt, http::Method::Get), {{"users", "user"}});
//
// Building a request does no I/O. Every request carries "Accept: application/json" and, once
// signed in, the token as "X-Tableau-Auth"; site-scoped requests also carry "pageSize=1000".
// Endpoints go into the URL as given, so a caller that puts an id from an answer or from the
// environment file into a path escapes it first with `path_segment`. Answers that redirect are
// never followed, so the token cannot reach another host. The HTTP client uses a connect time-out
// and, when SSL_CERT_FILE is set, that file as its CA bundle; verification is never switched off.
// Neither the token nor the sign-in secrets appear in a log line, an event, an error or a debug
// form.
//
// The client says what happens to its requests (failures, retries, lists cut short) to the sink
// it is made with, and so do the reads that go through it (sink()).

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/diagnostics.hpp"
#include "common/http/client.hpp"
#include "common/http/request.hpp"
#include "tableau/client/credentials.hpp"
#include "tableau/model/cual_prefix.hpp"

namespace corbel::tableau::client {

inline constexpr std::string_view kApiVersion = "3.16";
// Every request gets a connect time-out so an unreachable server never stalls a command.
inline constexpr std::chrono::milliseconds kConnectTimeout{std::chrono::seconds(30)};
// The environment variable naming a CA bundle (PEM) that replaces the system store.
inline constexpr const char* kCaBundleVariable = "SSL_CERT_FILE";
// The page size asked for on every site-scoped request.
inline constexpr std::string_view kPageSize = "1000";
// The nodes asked for on each page of a Metadata API connection, unless the client is told
// otherwise: well below the node limits of large sites.
inline constexpr std::uint32_t kMetadataPageSize = 500;
// Most pages the paged fetch reads of one list, whatever total the server states.
inline constexpr std::uint64_t kMaxPages = 1000;

// Longest one request may take, its attempts and the waits between them included.
inline constexpr std::chrono::milliseconds kRequestDeadline{std::chrono::minutes(5)};

// The retries of the connector's requests: a transient failure (429, 408, 5xx, a time-out, a
// connection that failed or broke off) is tried again up to 4 times, after waits drawn from
// [0, 2 s), [0, 4 s), [0, 8 s), [0, 16 s), or after what the answer's Retry-After asks (at most
// a minute), all within kRequestDeadline; each retry is said to the client's sink with its cause
// and wait. GET, PUT and DELETE are idempotent, and so is a Metadata API query (a POST that only
// reads); any other POST is tried again only when it never reached the server (the connection
// could not be made).
http::RetryPolicy tableau_retry_policy();

// The options of the connector's HTTP client: the connect time-out, no overall time-out, the
// retries of tableau_retry_policy, and the CA bundle of SSL_CERT_FILE when it is set and not
// empty.
http::ClientOptions tableau_client_options();

// `text` percent-encoded as one path segment: everything but ASCII letters, digits and "-._~"
// is escaped, "/" included.
std::string path_segment(std::string_view text);

// A copy of the value reached from `document` through the members named by `path` (an empty
// path gives the whole document). A missing member throws "unable to parse json - no such path
// exists: Object.<key>..." naming the path up to the missing key, a line break and the document as
// compact JSON; with `show_document` false the document is left out (for answers that hold a
// secret).
nlohmann::json get_json_from_path(const nlohmann::json& document,
                                  const std::vector<std::string>& path, bool show_document = true);

// An answer of 400 to 599 to the first request of a fetch: the status error (same text), with
// the REST error block the body held ({"error": {"code", "summary", "detail"}}; empty texts where
// there was none), so that a caller can tell a resource that is not there from other failures.
class AnswerStatusError : public http::StatusError {
 public:
  explicit AnswerStatusError(const http::Response& response);
  const std::string& code() const { return code_; }
  const std::string& summary() const { return summary_; }
  const std::string& detail() const { return detail_; }

 private:
  std::string code_;
  std::string summary_;
  std::string detail_;
};

// Whether an answer says that the resource or method is not there on this site: 404, 405 or
// 410, or 400 or 403 whose REST error says the feature or method is unavailable (retired,
// disabled, not available, not supported or not enabled; or the "feature disabled" code 403157).
bool says_resource_absent(const AnswerStatusError& error);

// "GET https://..." : how the paged fetch names a request in its events.
std::string request_description(const http::Request& request);

// A sign-in answered with a status of 400 to 599: the status error's text followed by the
// answer's body. The status is kept apart, for a caller that must not show the body.
class SignInStatusError : public Error {
 public:
  SignInStatusError(long status, const std::string& message) : Error(message), status_(status) {}
  long status() const { return status_; }

 private:
  long status_;
};

// Whether a fetch expects that the resource may not be there (a retired list): with Yes, a first
// answer that says so (says_resource_absent) is thrown as usual but logged at debug level only,
// for the caller to report it in its own words. With IfDeleted (the read of an item that may have
// been deleted since its list was read) only a 404 is so.
enum class MayBeAbsent { No, Yes, IfDeleted };

class TableauRestClient {
 public:
  // A client that has not signed in: the builders fail until sign_in has run. The cual prefix
  // is taken from the credentials here, before any sign-in. The retries of the options' policy
  // are said to `sink`, which outlives the client.
  explicit TableauRestClient(TableauCredentials credentials,
                             http::ClientOptions options = tableau_client_options(),
                             diagnostics::Sink& sink = diagnostics::silent());

  // Builds the client and signs in; the sign-in's error is its error.
  static TableauRestClient connect(TableauCredentials credentials,
                                   http::ClientOptions options = tableau_client_options(),
                                   diagnostics::Sink& sink = diagnostics::silent());

  // Posts the sign-in body of the login method and keeps the token and the site id of the answer.
  // Errors: the client's transport error; the redirect error; for an answer of 400 to 599 a
  // SignInStatusError, the status error's text followed by the answer's body; the decoding error;
  // the path error of a missing token or site id; "unable to get token from response" for a token
  // or site id that is not text.
  void sign_in();

  // "https://<server>/api/3.16/sites/<site id>/<endpoint>?pageSize=1000". Throws "unable to find
  // site_id", or "adding auth header" over "getting token" over "unable to find token".
  http::Request build_request(std::string_view endpoint, const std::optional<nlohmann::json>& body,
                              http::Method method) const;
  // POST "https://<server>/api/metadata/graphql" with {"query": query, "variables": variables}.
  http::Request build_graphql_request(
      std::string_view query,
      const nlohmann::ordered_json& variables = nlohmann::ordered_json::object()) const;
  // "https://<server>/api/-/<endpoint>", without the page size.
  http::Request build_unversioned_request(std::string_view endpoint,
                                          const std::optional<nlohmann::json>& body,
                                          http::Method method) const;
  // Adds "X-Tableau-Auth"; throws "getting token" over "unable to find token" without a token.
  http::Request add_auth_header(http::Request request) const;

  // Sends the request and gives its JSON; when the answer is the first page of a list, fetches
  // the other pages one after another and gives the items of every page, found at `path` in
  // each, as one array. See rest_client.cpp for the events and errors of each failure.
  nlohmann::json fetch_json_response(const http::Request& request,
                                     std::optional<std::vector<std::string>> path,
                                     MayBeAbsent may_be_absent = MayBeAbsent::No) const;

  // The same fetch, with the same requests, events and errors, handing each page's items to
  // `on_page_items` as soon as the page is read (in page order, before the next page is asked
  // for, so the caller can use them while that page is on its way). Gives the answer when it is
  // not a list of pages (or an empty array for a list of none); none once every page went to
  // `on_page_items`.
  std::optional<nlohmann::json> fetch_json_pages(
      const http::Request& request, std::optional<std::vector<std::string>> path,
      const std::function<void(nlohmann::json& page_items)>& on_page_items,
      MayBeAbsent may_be_absent = MayBeAbsent::No) const;

  // Sends one built request as it is. An answer of 400 to 599 is returned as it is; a redirect
  // fails with the client's redirect error (it is never followed).
  http::Response send(const http::Request& request) const;

  const TableauCredentials& credentials() const { return credentials_; }
  const model::CualPrefix& cual_prefix() const { return prefix_; }
  const std::optional<std::string>& site_id() const { return site_id_; }
  bool has_token() const { return token_.has_value(); }
  std::string_view api_version() const { return kApiVersion; }
  const http::Client& http_client() const { return client_; }
  // Where the client and the reads through it say what happens.
  diagnostics::Sink& sink() const { return *sink_; }

  // The nodes asked for on each page of a Metadata API connection (client/metadata_pages.hpp).
  std::uint32_t metadata_page_size() const { return metadata_page_size_; }
  void set_metadata_page_size(std::uint32_t size) { metadata_page_size_ = size == 0 ? 1 : size; }

 private:
  std::uint32_t metadata_page_size_ = kMetadataPageSize;
  std::optional<std::string> token_{};
  std::optional<std::string> site_id_{};
  TableauCredentials credentials_{};
  model::CualPrefix prefix_;
  diagnostics::Sink* sink_;
  http::Client client_;
};

// The one-line diagnostic form of a client: server, site, whether it holds a token and its site
// id; never the token or a secret.
std::string debug_text(const TableauRestClient& client);

}  // namespace corbel::tableau::client
