#include "snowflake/account/cual.hpp"

#include <algorithm>
#include <cstddef>

#include "common/text/unicode_case.hpp"
#include "core/model/cual.hpp"

namespace corbel::snowflake::account {

using core::model::cual::encode_cual_segment;

std::string cual_host(std::string_view account) {
  return text::unicode_lowercase(account) + std::string(kHostSuffix);
}

std::string_view account_of_host(std::string_view host) {
  if (host.size() > kHostSuffix.size() && host.ends_with(kHostSuffix)) {
    host.remove_suffix(kHostSuffix.size());
  }
  return host;
}

namespace {

// An account identifier in a form that compares: its dot-separated labels, and for an
// organisation-account name (one label holding a hyphen; a locator holds none) that label with
// underscores made hyphens.
std::vector<std::string> snowflake_account_labels(std::string_view host) {
  const std::string account = text::unicode_lowercase(account_of_host(host));
  std::vector<std::string> labels;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = account.find('.', start);
    labels.push_back(account.substr(start, dot == std::string::npos ? dot : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  if (labels.size() == 1 && labels.front().find('-') != std::string::npos) {
    for (char& c : labels.front()) {
      if (c == '_') c = '-';
    }
  }
  return labels;
}

}  // namespace

bool same_account(std::string_view host_a, std::string_view host_b) {
  const auto a = snowflake_account_labels(host_a);
  const auto b = snowflake_account_labels(host_b);
  if (a.front().empty() || a.front() != b.front()) return false;
  // The same locator: the region and cloud that one gives and the other leaves out do not tell
  // them apart, those both give must agree.
  const std::size_t shared = std::min(a.size(), b.size());
  return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(shared), b.begin());
}

std::string host_from_server_name(std::string_view host_name) {
  return text::unicode_lowercase(host_name);
}

std::string cual_segment(std::string_view name) { return encode_cual_segment(name); }

std::string cual_text(std::string_view host, const std::vector<std::string>& names,
                      std::optional<std::string_view> asset_type) {
  std::string out(kCualScheme);
  out += host;
  for (const auto& name : names) {
    out += '/';
    out += cual_segment(name);
  }
  if (asset_type) {
    out += "?type=";
    out += *asset_type;
  }
  return out;
}

std::string name_from_sql(std::string_view identifier) {
  if (identifier.size() >= 2 && identifier.front() == '"' && identifier.back() == '"') {
    std::string out;
    const std::string_view inner = identifier.substr(1, identifier.size() - 2);
    out.reserve(inner.size());
    for (std::size_t i = 0; i < inner.size(); ++i) {
      out.push_back(inner[i]);
      if (inner[i] == '"' && i + 1 < inner.size() && inner[i + 1] == '"') ++i;
    }
    return out;
  }
  return text::unicode_uppercase(identifier);
}

}  // namespace corbel::snowflake::account
