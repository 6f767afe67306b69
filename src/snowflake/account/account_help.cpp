#include "snowflake/account/account_help.hpp"

namespace corbel::snowflake::account {

std::string account_help() {
  return "This field can be the account locator (like 'cea29483' or 'cea29483.us-east-1') or org "
         "account name, dash-separated (like 'MRLDK-ESA98348') See " +
         std::string(kAccountLink) + " for more.";
}

}  // namespace corbel::snowflake::account
