#include "core/model/snowflake_locator.hpp"

#include "common/text/unicode_case.hpp"
#include "core/model/cual.hpp"

namespace corbel::core::model::cual {

std::string snowflake_locator_host(std::string_view account) {
  return text::unicode_lowercase(account) + std::string(kSnowflakeHostSuffix);
}

std::string snowflake_host_from_server_name(std::string_view host_name) {
  return text::unicode_lowercase(host_name);
}

std::string double_quotes(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    out.push_back(c);
    if (c == '"') out.push_back('"');
  }
  return out;
}

std::string snowflake_locator_segment(std::string_view name) {
  return encode_cual_segment(double_quotes(name));
}

std::string snowflake_locator_text(std::string_view host, const std::vector<std::string>& names,
                                   std::optional<std::string_view> asset_type) {
  std::string out = "snowflake://";
  out += host;
  for (const auto& name : names) {
    out += '/';
    out += snowflake_locator_segment(name);
  }
  if (asset_type) {
    out += "?type=";
    out += *asset_type;
  }
  return out;
}

// Quotes decide the case: `orders` becomes `ORDERS`, while `"orders"` stays `orders`. A lone quote
// character is too short to be a quoted identifier and takes the upper-casing path.
std::string snowflake_name_from_sql(std::string_view identifier) {
  if (identifier.size() >= 2 && identifier.front() == '"' && identifier.back() == '"') {
    std::string out;
    const std::string_view inner = identifier.substr(1, identifier.size() - 2);
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out.push_back(inner[i]);
      // A doubled quote stands for one, so its second half is skipped: `a""b` between the outer
      // quotes gives `a"b`.
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return out;
  }
  return text::unicode_uppercase(identifier);
}

}  // namespace corbel::core::model::cual
