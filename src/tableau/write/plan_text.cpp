#include "tableau/write/plan_text.hpp"

#include <nlohmann/json.hpp>
#include <string_view>

namespace corbel::tableau::write {
namespace {

// The path of `url`: from the "/" after the server up to a "?" or "#".
std::string_view url_path(std::string_view url) {
  std::size_t start = 0;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    start = url.find('/', scheme + 3);
    if (start == std::string_view::npos) return {};
  }
  const auto end = url.find_first_of("?#", start);
  return url.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

}  // namespace

std::string request_line(const http::Request& request) {
  std::string out(http::method_name(request.method));
  out += ' ';
  out += url_path(request.url);
  return out;
}

std::string request_plan_text(const http::Request& request, PlanUrl url) {
  std::string out(http::method_name(request.method));
  out += ' ';
  out += url == PlanUrl::Full ? std::string_view(request.url) : url_path(request.url);
  out += '\n';
  if (request.body.empty()) return out;
  out += "body:\n";
  // nlohmann::json keeps object members in a std::map, so they come out in byte order.
  const nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
  out += body.is_discarded() ? "null"
                             : body.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
  return out;
}

}  // namespace corbel::tableau::write
