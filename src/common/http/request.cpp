#include "common/http/request.hpp"

#include <algorithm>
#include <cctype>

#include "common/text/ascii.hpp"

namespace corbel::http {

namespace {

Request make(Method method, std::string url) {
  Request request;
  request.method = method;
  request.url = std::move(url);
  return request;
}

}  // namespace

std::string_view method_name(Method method) {
  switch (method) {
    case Method::Get:
      return "GET";
    case Method::Head:
      return "HEAD";
    case Method::Post:
      return "POST";
    case Method::Put:
      return "PUT";
    case Method::Patch:
      return "PATCH";
    case Method::Delete:
      return "DELETE";
  }
  return "GET";
}

Request Request::get(std::string url) { return make(Method::Get, std::move(url)); }
Request Request::post(std::string url) { return make(Method::Post, std::move(url)); }
Request Request::put(std::string url) { return make(Method::Put, std::move(url)); }
Request Request::del(std::string url) { return make(Method::Delete, std::move(url)); }

Request& Request::header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

Request& Request::json(const nlohmann::json& value) {
  body = to_json_text(value);
  std::erase_if(headers, [](const auto& h) {
    return text::equals_ignore_ascii_case(h.first, "Content-Type");
  });
  headers.emplace_back("Content-Type", "application/json");
  return *this;
}

Request& Request::with_body(std::string body_) {
  body = std::move(body_);
  return *this;
}

std::optional<std::string> Request::header_value(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (text::equals_ignore_ascii_case(key, name)) return value;
  }
  return std::nullopt;
}

std::string to_json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace corbel::http
