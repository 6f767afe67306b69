#include "snowflake/client/account_host.hpp"

#include "common/text/ascii.hpp"

namespace corbel::snowflake::client {

std::string account_host(std::string_view account) {
  const auto dot = account.find('.');
  const std::string_view region =
      dot == std::string_view::npos ? std::string_view() : account.substr(dot + 1);
  const bool china = region.size() > 3 && text::ascii_lowercase(region.substr(0, 3)) == "cn-";
  return std::string(account) + std::string(china ? kChinaAccountHostSuffix : kAccountHostSuffix);
}

std::string token_account(std::string_view account) {
  if (account.find(".global") != std::string_view::npos) {
    const auto dash = account.find('-');
    if (dash != std::string_view::npos && dash > 0) return std::string(account.substr(0, dash));
  }
  return std::string(account.substr(0, account.find('.')));
}

}  // namespace corbel::snowflake::client
