#include "common/http/response.hpp"

#include <utility>

#include "common/http/url_parts.hpp"
#include "common/text/ascii.hpp"
#include "common/text/bounded_json.hpp"
#include "common/text/utf8.hpp"

namespace corbel::http {

namespace {

// "404 Not Found", or the bare number for a status without a standard phrase.
std::string status_text(long status) {
  std::string code = std::to_string(status);
  if (const auto reason = reason_phrase(status); !reason.empty()) code += " " + std::string(reason);
  return code;
}

std::string status_error_message(long status, const std::string& url) {
  const std::string kind = status < 500 ? "client error" : "server error";
  return "HTTP status " + kind + " (" + status_text(status) + ") for url (" + url + ")";
}

std::string redirect_message(long status, const std::string& url,
                             const std::optional<std::string>& location) {
  std::string target;
  if (!location || location->empty()) {
    target = "a redirect without a Location";
  } else if (const auto resolved = resolve_url(url, *location); !resolved) {
    target = "a redirect to \"" + *location + "\"";
  } else if (same_origin(url, *resolved)) {
    target = "a redirect to " + *resolved;
  } else {
    target = "a redirect to another host (" + authority_of(*resolved) + ")";
  }
  return "the server answered " + status_text(status) + " with " + target +
         ", which was not followed (url: " + url + ")";
}

}  // namespace

RedirectError::RedirectError(long status, const std::string& url,
                             const std::optional<std::string>& location)
    : Error(redirect_message(status, url, location)), status_(status) {}

StatusError::StatusError(long status, const std::string& url)
    : Error(status_error_message(status, url)), status_(status) {}

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

void Response::error_for_status() const {
  if (is_client_error() || is_server_error()) throw StatusError(status, url);
}

void Response::error_for_redirect() const {
  if (is_redirection() && status != 304) throw RedirectError(status, url, header("Location"));
}

nlohmann::json Response::json() const {
  return with_context("error decoding response body", [&] { return text::parse_json(body); });
}

std::string Response::text() const {
  std::string_view bytes = body;
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  return text::decode_utf8(bytes, text::BadBytes::ReplaceMaximalSubpart);
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 100:
      return "Continue";
    case 101:
      return "Switching Protocols";
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 204:
      return "No Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "";
  }
}

}  // namespace corbel::http
