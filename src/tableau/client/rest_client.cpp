#include "tableau/client/rest_client.hpp"

#include <cstdlib>
#include <functional>
#include <limits>
#include <utility>
#include <variant>

#include "common/error.hpp"
#include "common/http/response.hpp"
#include "common/http/transport_error.hpp"
#include "common/logging.hpp"
#include "common/text/ascii.hpp"
#include "common/text/bounded_json.hpp"
#include "common/text/percent_encoding.hpp"
#include "tableau/client/rest_answers.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/events.hpp"

namespace corbel::tableau::client {
namespace {

constexpr const char* kTokenNotText = "unable to get token from response";

std::string https_base(const TableauCredentials& credentials) {
  return "https://" + credentials.server_name;
}

// The password or token secret sent at sign-in.
const std::string& sign_in_secret(const TableauCredentials& credentials) {
  if (const auto* token = std::get_if<PersonalAccessToken>(&credentials.login_method)) {
    return token->secret;
  }
  return std::get<UsernameAndPassword>(credentials.login_method).password;
}

nlohmann::json sign_in_body(const TableauCredentials& credentials) {
  nlohmann::json site = {{"contentUrl", credentials.site_name}};
  if (const auto* token = std::get_if<PersonalAccessToken>(&credentials.login_method)) {
    return {{"credentials",
             {{"personalAccessTokenName", token->token_name},
              {"personalAccessTokenSecret", token->secret},
              {"site", site}}}};
  }
  const auto& password = std::get<UsernameAndPassword>(credentials.login_method);
  return {{"credentials",
           {{"name", password.username}, {"password", password.password}, {"site", site}}}};
}

// An unsigned 64-bit decimal number, with an optional leading "+".
std::uint64_t read_count(const std::string& text) {
  std::string_view digits = text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) throw Error("invalid count \"" + text + "\": no digits");
  std::uint64_t value = 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  for (const char c : digits) {
    if (c < '0' || c > '9') {
      throw Error("invalid count \"" + text + "\": not an unsigned decimal number");
    }
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (kMax - digit) / 10) {
      throw Error("invalid count \"" + text + "\": too large for 64 bits");
    }
    value = value * 10 + digit;
  }
  return value;
}

// The value at `path` in `document` (see get_json_from_path), in place.
template <class Json>
Json& json_at_path(Json& document, const std::vector<std::string>& path, bool show_document) {
  std::string path_text = "Object";
  Json* current = &document;
  for (const auto& key : path) {
    path_text += "." + key;
    Json* next = nullptr;
    if (current->is_object()) {
      if (auto it = current->find(key); it != current->end()) next = &*it;
    }
    if (next == nullptr) {
      std::string message = "unable to parse json - no such path exists: " + path_text;
      if (show_document) {
        message += "\n" + text::json_excerpt(document);
      }
      throw Error(message);
    }
    current = next;
  }
  return *current;
}

// The page's items at `path`, moved out of the page.
nlohmann::json take_page_items(nlohmann::json& page, const std::vector<std::string>& path) {
  nlohmann::json& found = with_context("getting target json object", [&]() -> nlohmann::json& {
    return json_at_path(page, path, true);
  });
  if (!found.is_array()) throw Error("Unable to find target array");
  return std::move(found);
}

// "users.user": how the paged fetch names the list it reads in its errors.
std::string list_name(const std::vector<std::string>& path) {
  std::string name;
  for (const auto& key : path) name += (name.empty() ? "" : ".") + key;
  return name;
}

std::string with_page_number(const std::string& url, std::uint64_t page) {
  const char separator = url.find('?') == std::string::npos ? '?' : '&';
  return url + separator + "pageNumber=" + std::to_string(page);
}

}  // namespace

http::RetryPolicy tableau_retry_policy() {
  http::RetryPolicy policy = http::RetryPolicy::exponential_backoff();
  policy.max_retries = 4;
  policy.min_interval = std::chrono::milliseconds(1000);
  policy.base = 2.0;
  policy.jitter_max = 2.0;
  policy.max_interval = std::chrono::milliseconds(std::chrono::minutes(1));
  policy.deadline = kRequestDeadline;
  policy.honour_retry_after = true;
  policy.retry_unsafe_only_unsent = true;
  return policy;
}

http::ClientOptions tableau_client_options() {
  http::ClientOptions options;
  options.connect_timeout = kConnectTimeout;
  options.timeout = std::nullopt;
  options.retry = tableau_retry_policy();
  if (const char* bundle = std::getenv(kCaBundleVariable); bundle != nullptr && *bundle != '\0') {
    options.ca_bundle = std::filesystem::path(bundle);
  }
  return options;
}

std::string path_segment(std::string_view text) { return text::percent_encode_unreserved(text); }

nlohmann::json get_json_from_path(const nlohmann::json& document,
                                  const std::vector<std::string>& path, bool show_document) {
  return json_at_path(document, path, show_document);
}

namespace {

std::string error_block_text(const nlohmann::json& body, const char* key) {
  if (!body.is_object()) return {};
  const auto error = body.find("error");
  if (error == body.end() || !error->is_object()) return {};
  const auto value = error->find(key);
  return value != error->end() && value->is_string() ? value->get<std::string>() : std::string();
}

}  // namespace

AnswerStatusError::AnswerStatusError(const http::Response& response)
    : http::StatusError(response.status, response.url) {
  const nlohmann::json body = text::parse_json_or_discarded(response.body);
  code_ = error_block_text(body, "code");
  summary_ = error_block_text(body, "summary");
  detail_ = error_block_text(body, "detail");
}

bool says_resource_absent(const AnswerStatusError& error) {
  const long status = error.status();
  if (status == 404 || status == 405 || status == 410) return true;
  if (status != 400 && status != 403) return false;
  if (error.code() == "403157") return true;
  const std::string said = text::ascii_lowercase(error.summary() + " " + error.detail());
  for (const char* sign :
       {"retired", "disabled", "not available", "unavailable", "not supported", "not enabled"}) {
    if (said.find(sign) != std::string::npos) return true;
  }
  return false;
}

std::string request_description(const http::Request& request) {
  return std::string(http::method_name(request.method)) + " " + request.url;
}

namespace {

http::ClientOptions saying_retries_to(http::ClientOptions options, diagnostics::Sink& sink) {
  if (options.retry) options.retry->sink = &sink;
  return options;
}

}  // namespace

TableauRestClient::TableauRestClient(TableauCredentials credentials, http::ClientOptions options,
                                     diagnostics::Sink& sink)
    : credentials_(std::move(credentials)),
      prefix_(credentials_.server_name, credentials_.site_name),
      sink_(&sink),
      client_(saying_retries_to(std::move(options), sink)) {}

TableauRestClient TableauRestClient::connect(TableauCredentials credentials,
                                             http::ClientOptions options, diagnostics::Sink& sink) {
  TableauRestClient client(std::move(credentials), std::move(options), sink);
  client.sign_in();
  return client;
}

void TableauRestClient::sign_in() {
  http::Request request = http::Request::post(https_base(credentials_) + "/api/" +
                                              std::string(kApiVersion) + "/auth/signin");
  request.header("Accept", "application/json");
  request.json(sign_in_body(credentials_));
  const http::Response response = send(request);
  if (response.is_client_error() || response.is_server_error()) {
    const http::StatusError status(response.status, response.url);
    // The answer is quoted only in part, and without the secret, which a server may echo back.
    std::string said = response.text();
    const std::string& secret = sign_in_secret(credentials_);
    if (!secret.empty()) {
      for (auto at = said.find(secret); at != std::string::npos; at = said.find(secret, at + 3)) {
        said.replace(at, secret.size(), "***");
      }
    }
    throw SignInStatusError(response.status,
                            std::string(status.what()) + ": " + text::excerpt(said));
  }
  const nlohmann::json answer = response.json();
  const nlohmann::json token = get_json_from_path(answer, {"credentials", "token"});
  if (!token.is_string()) throw Error(kTokenNotText);
  // The answer holds the token from here on, so a path error must not show the document.
  const nlohmann::json site_id = get_json_from_path(answer, {"credentials", "site", "id"}, false);
  if (!site_id.is_string()) throw Error(kTokenNotText);
  token_ = token.get<std::string>();
  site_id_ = site_id.get<std::string>();
}

http::Request TableauRestClient::add_auth_header(http::Request request) const {
  if (!token_) {
    with_context("getting token", [] { throw Error("unable to find token"); });
  }
  request.header("X-Tableau-Auth", *token_);
  return request;
}

http::Request TableauRestClient::build_request(std::string_view endpoint,
                                               const std::optional<nlohmann::json>& body,
                                               http::Method method) const {
  if (!site_id_) throw Error("unable to find site_id");
  http::Request request;
  request.method = method;
  request.url = https_base(credentials_) + "/api/" + std::string(kApiVersion) + "/sites/" +
                *site_id_ + "/" + std::string(endpoint) + "?pageSize=" + std::string(kPageSize);
  request = with_context("adding auth header", [&] { return add_auth_header(std::move(request)); });
  request.header("Accept", "application/json");
  if (body) request.json(*body);
  return request;
}

http::Request TableauRestClient::build_graphql_request(
    std::string_view query, const nlohmann::ordered_json& variables) const {
  http::Request request = http::Request::post(https_base(credentials_) + "/api/metadata/graphql");
  request = with_context("adding auth header", [&] { return add_auth_header(std::move(request)); });
  request.header("Accept", "application/json");
  // "query" before "variables": the body is written in this order.
  nlohmann::ordered_json body = nlohmann::ordered_json::object();
  body["query"] = std::string(query);
  body["variables"] = variables;
  request.with_body(body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  request.header("Content-Type", "application/json");
  // A Metadata API query only reads.
  request.safe_to_repeat = true;
  return request;
}

http::Request TableauRestClient::build_unversioned_request(
    std::string_view endpoint, const std::optional<nlohmann::json>& body,
    http::Method method) const {
  http::Request request;
  request.method = method;
  request.url = https_base(credentials_) + "/api/-/" + std::string(endpoint);
  request = with_context("adding auth header", [&] { return add_auth_header(std::move(request)); });
  request.header("Accept", "application/json");
  if (body) request.json(*body);
  return request;
}

http::Response TableauRestClient::send(const http::Request& request) const {
  http::Response response = client_.send(request);
  response.error_for_redirect();
  return response;
}

// Events (each naming the request as "<method> <url>") and errors:
//   first request not sent   RequestNotSent; "making request" over the client's error
//   first answer 400 to 599  RequestRefused (none for an absent resource that may be absent);
//   or a redirect            the status error or the redirect error
//   first body not JSON      AnswerNotJson; "parsing json response" over the decoding error
//   a page answer 400..599   PageRequestRefused, naming the first request; the status or
//   or a redirect            redirect error
// A page request not sent or a page body not JSON fails the same way without an event. The
// paging block's faults: "parsing pagination information" over the reader's error; a count that
// is not an unsigned decimal; "invalid pagination: pageSize 0 with <n> items available"; "cannot
// use paginated results without path_to_paginated_iterable"; "getting target json object" over
// the path error; "Unable to find target array". A list that ends with a short or empty page
// before its stated total ends there (ListEndedShort). A list that goes past its total fails
// naming the list and the request: "... holds more items than the <total> the server stated ...",
// or "... still had items missing after <kMaxPages> pages ...".
nlohmann::json TableauRestClient::fetch_json_response(const http::Request& request,
                                                      std::optional<std::vector<std::string>> path,
                                                      MayBeAbsent may_be_absent) const {
  nlohmann::json items = nlohmann::json::array();
  auto answer = fetch_json_pages(
      request, std::move(path),
      [&](nlohmann::json& page) {
        if (items.empty()) {
          items = std::move(page);
        } else {
          for (auto& item : page) items.push_back(std::move(item));
        }
      },
      may_be_absent);
  if (answer) return std::move(*answer);
  return items;
}

std::optional<nlohmann::json> TableauRestClient::fetch_json_pages(
    const http::Request& request, std::optional<std::vector<std::string>> path,
    const std::function<void(nlohmann::json& page_items)>& on_page_items,
    MayBeAbsent may_be_absent) const {
  const std::string description = request_description(request);

  http::Response first;
  try {
    first = client_.send(request);
  } catch (const std::exception& e) {
    events::emit(*sink_, events::RequestNotSent{.request = description, .error = e.what()});
    rethrow_with_context("making request");
  }
  try {
    first.error_for_redirect();
    if (first.is_client_error() || first.is_server_error()) throw AnswerStatusError(first);
  } catch (const AnswerStatusError& e) {
    if ((may_be_absent == MayBeAbsent::Yes && says_resource_absent(e)) ||
        (may_be_absent == MayBeAbsent::IfDeleted && e.status() == 404)) {
      logging::debug(log_targets::kRest, "not there ({}): {}", description, e.what());
    } else {
      events::emit(*sink_, events::RequestRefused{.request = description, .error = e.what()});
    }
    throw;
  } catch (const Error& e) {
    events::emit(*sink_, events::RequestRefused{.request = description, .error = e.what()});
    throw;
  }
  nlohmann::json answer;
  try {
    answer = first.json();
  } catch (const std::exception& e) {
    events::emit(*sink_, events::AnswerNotJson{.request = description, .error = error_text(e)});
    rethrow_with_context("parsing json response");
  }

  if (!answer.is_object() || !answer.contains("pagination")) return answer;

  const PaginationInfo pagination = with_context("parsing pagination information", [&] {
    return read_pagination_info(answer.at("pagination"));
  });
  const std::uint64_t page_size = read_count(pagination.page_size);
  const std::uint64_t total = read_count(pagination.total_available);
  if (total == 0) return nlohmann::json::array();
  if (!path) throw Error("cannot use paginated results without path_to_paginated_iterable");
  if (page_size == 0) {
    throw Error("invalid pagination: pageSize 0 with " + std::to_string(total) +
                " items available");
  }
  const std::string list = list_name(*path);

  // The list is read page after page until it holds the stated total. A page with fewer items
  // than the page size ends the list, so the stated total is not trusted to decide how many
  // pages to ask for: an overstated total ends at the first short or empty page (saying so)
  // instead of asking for pages that do not exist, and a list that keeps growing past the total
  // or past kMaxPages fails instead of filling memory.
  std::uint64_t read = 0;
  std::uint64_t page = 1;
  std::uint64_t on_page = 0;
  // Counts the page's items and hands them on; the next page is asked for while they are used.
  auto hand_on = [&](nlohmann::json& answer_page) {
    nlohmann::json items = take_page_items(answer_page, *path);
    on_page = items.size();
    read += on_page;
    on_page_items(items);
  };
  hand_on(answer);
  while (true) {
    if (read > total) {
      throw Error("the list " + list + " of " + description + " holds more items than the " +
                  std::to_string(total) + " the server stated: " + std::to_string(read) +
                  " read by page " + std::to_string(page));
    }
    if (read == total) return std::nullopt;
    if (on_page < page_size) {
      // Real servers state totals they do not deliver (items hidden from the signed-in user
      // are counted); what came is the list.
      events::emit(*sink_, events::ListEndedShort{.list = list,
                                                  .request = description,
                                                  .page = page,
                                                  .items_on_page = on_page,
                                                  .page_size = page_size,
                                                  .items_read = read,
                                                  .total = total});
      return std::nullopt;
    }
    // Pages that are all full reach the stated total by the last page it allows, so only a
    // total beyond what kMaxPages pages hold gets here.
    if (page >= kMaxPages) {
      throw Error("the list " + list + " of " + description + " still had items missing after " +
                  std::to_string(page) + " pages (" + std::to_string(read) + " of the " +
                  std::to_string(total) + " stated); no more than " + std::to_string(kMaxPages) +
                  " pages are read");
    }
    ++page;
    http::Request next = request;
    next.url = with_page_number(request.url, page);
    const http::Response response =
        with_context("making request", [&] { return client_.send(next); });
    try {
      response.error_for_redirect();
      response.error_for_status();
    } catch (const Error& e) {
      events::emit(*sink_, events::PageRequestRefused{.request = description, .error = e.what()});
      throw;
    }
    nlohmann::json body = with_context("parsing json response", [&] { return response.json(); });
    hand_on(body);
  }
}

std::string debug_text(const TableauRestClient& client) {
  return "TableauRestClient { server_name: \"" + client.credentials().server_name +
         "\", site_name: \"" + client.credentials().site_name +
         "\", token: " + (client.has_token() ? kRedactedSecret : std::string("None")) +
         ", site_id: " + (client.site_id() ? "\"" + *client.site_id() + "\"" : "None") +
         ", api_version: \"" + std::string(client.api_version()) + "\" }";
}

}  // namespace corbel::tableau::client
