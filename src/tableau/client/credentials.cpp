#include "tableau/client/credentials.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

#include "common/error.hpp"
#include "common/fields/fields.hpp"
#include "common/overloaded.hpp"
#include "common/text/json_quote.hpp"

namespace corbel::tableau::client {
namespace {

const std::string& required(const core::connectors::CredentialsMap& map, const char* key) {
  auto it = map.find(key);
  if (it == map.end()) throw Error(fmt::format("missing field `{}`", key));
  return it->second;
}

}  // namespace

TableauCredentials make_credentials(LoginMethod login_method, std::string server_name,
                                    std::string site_name) {
  return TableauCredentials{.server_name = std::move(server_name),
                            .site_name = std::move(site_name),
                            .login_method = std::move(login_method)};
}

core::connectors::CredentialsMap to_map(const TableauCredentials& c) {
  core::connectors::CredentialsMap map;
  std::visit(Overloaded{[&](const UsernameAndPassword& m) {
                          map["login_method"] = kUsernameAndPasswordTag;
                          map["username"] = m.username;
                          map["password"] = m.password;
                        },
                        [&](const PersonalAccessToken& m) {
                          map["login_method"] = kPersonalAccessTokenTag;
                          map["token_name"] = m.token_name;
                          map["secret"] = m.secret;
                        }},
             c.login_method);
  map["server_name"] = c.server_name;
  map["site_name"] = c.site_name;
  return map;
}

TableauCredentials credentials_from_map(const core::connectors::CredentialsMap& map) {
  std::string server_name = required(map, "server_name");
  std::string site_name = required(map, "site_name");
  const std::string& tag = required(map, "login_method");
  LoginMethod method;
  if (tag == kUsernameAndPasswordTag) {
    const std::string& username = required(map, "username");
    method = UsernameAndPassword{.username = username, .password = required(map, "password")};
  } else if (tag == kPersonalAccessTokenTag) {
    const std::string& token_name = required(map, "token_name");
    method = PersonalAccessToken{.token_name = token_name, .secret = required(map, "secret")};
  } else {
    static constexpr std::array<std::string_view, 2> kTags = {kUsernameAndPasswordTag,
                                                              kPersonalAccessTokenTag};
    throw Error(fields::unknown_variant(tag, kTags));
  }
  return make_credentials(std::move(method), std::move(server_name), std::move(site_name));
}

std::string diagnostic_text(const TableauCredentials& c) {
  std::string method = std::visit(
      Overloaded{
          [](const UsernameAndPassword& m) {
            return fmt::format("UsernameAndPassword {{ username: {}, password: {} }}",
                               text::json_quote(m.username), text::json_quote(kRedactedSecret));
          },
          [](const PersonalAccessToken& m) {
            return fmt::format("PersonalAccessToken {{ token_name: {}, secret: {} }}",
                               text::json_quote(m.token_name), text::json_quote(kRedactedSecret));
          }},
      c.login_method);
  return fmt::format(
      "TableauCredentials {{\n    server_name: {},\n    site_name: {},\n    login_method: {},\n}}",
      text::json_quote(c.server_name), text::json_quote(c.site_name), method);
}

}  // namespace corbel::tableau::client
