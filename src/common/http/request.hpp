#pragma once
// An outgoing HTTP request as a plain, copyable value. Building one does no I/O; the client sends
// it (see client.hpp).

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corbel::http {

enum class Method { Get, Head, Post, Put, Patch, Delete };

// "GET", "POST", ...
std::string_view method_name(Method method);

// Header fields in the order they are sent; names keep the caller's spelling.
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  Method method = Method::Get;
  std::string url;
  Headers headers;
  std::string body;
  // Limit on the whole exchange (connect, send, receive); replaces the client's when set.
  std::optional<std::chrono::milliseconds> timeout;
  // Limit on establishing the connection; replaces the client's when set.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // How long the exchange may go without a byte moving before it ends; replaces the client's
  // when set.
  std::optional<std::chrono::milliseconds> stall_limit;
  // Largest answer body accepted, counted after decoding; replaces the client's when set.
  std::optional<std::size_t> max_answer_bytes;
  // A POST that only reads (a query) and so may be sent again; a retry policy that retries
  // unsafe methods only unsent (RetryPolicy::retry_unsafe_only_unsent) retries it as a GET.
  bool safe_to_repeat = false;

  static Request get(std::string url);
  static Request post(std::string url);
  static Request put(std::string url);
  static Request del(std::string url);

  // Appends a header field.
  Request& header(std::string name, std::string value);
  // Sets the body to `value` written as compact JSON (invalid UTF-8 replaced) and the header
  // "Content-Type: application/json", replacing an earlier Content-Type.
  Request& json(const nlohmann::json& value);
  Request& with_body(std::string body_);

  // The value of the first header field called `name` (compared without case), if any.
  std::optional<std::string> header_value(std::string_view name) const;

  bool operator==(const Request&) const = default;
};

// JSON text of `value` the way request bodies are written: compact, non-ASCII kept as UTF-8,
// invalid UTF-8 replaced by U+FFFD rather than failing.
std::string to_json_text(const nlohmann::json& value);

}  // namespace corbel::http
