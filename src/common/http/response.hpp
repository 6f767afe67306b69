#pragma once
// An HTTP answer: status, header fields and the (decompressed) body.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/http/request.hpp"

namespace corbel::http {

// An answer whose status is a client or server error, turned into an error by
// Response::error_for_status. Its message names the status and the address.
class StatusError : public Error {
 public:
  StatusError(long status, const std::string& url);
  long status() const { return status_; }

 private:
  long status_;
};

// An answer that redirects elsewhere (300 to 399 but 304), turned into an error by
// Response::error_for_redirect: redirects are never followed, so a caller that expects the
// answer itself must not read a redirect's body as one. Its message names the host the
// redirect points to.
class RedirectError : public Error {
 public:
  RedirectError(long status, const std::string& url, const std::optional<std::string>& location);
  long status() const { return status_; }

 private:
  long status_;
};

struct Response {
  long status = 0;
  // The header fields of the final answer, in the order received.
  Headers headers{};
  std::string body{};
  // The address the request was sent to (redirects are never followed).
  std::string url;

  // The value of the first header field called `name` (compared without case), if any.
  std::optional<std::string> header(std::string_view name) const;

  bool is_informational() const { return status >= 100 && status < 200; }
  bool is_success() const { return status >= 200 && status < 300; }
  bool is_redirection() const { return status >= 300 && status < 400; }
  bool is_client_error() const { return status >= 400 && status < 500; }
  bool is_server_error() const { return status >= 500 && status < 600; }

  // Throws StatusError when the status is 400 to 599; otherwise does nothing.
  void error_for_status() const;

  // Throws RedirectError when the answer is a redirect (300 to 399 but 304 Not Modified), e.g.
  //   the server answered 302 Found with a redirect to another host (sso.example.com), which was
  //   not followed (url: https://tableau.example.com/api/3.16/auth/signin)
  // otherwise does nothing.
  void error_for_redirect() const;

  // The body parsed as JSON. Throws Error("error decoding response body") over the parse error.
  nlohmann::json json() const;

  // The body as UTF-8 text: a leading UTF-8 byte-order mark is removed and each maximal
  // subpart of a malformed sequence becomes one U+FFFD, as the WHATWG decoder does. Bodies are
  // UTF-8 unless the Content-Type charset says otherwise; only UTF-8 (and its ASCII subset) is
  // decoded here.
  std::string text() const;
};

// The standard reason phrase of a status ("Not Found"), or "" for an unknown one.
std::string_view reason_phrase(long status);

}  // namespace corbel::http
