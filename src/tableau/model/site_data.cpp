/*
 * Renders users and groups as one-line text for debug logs; string fields pass through
 * text::json_quote, while the site role appears as its bare name.
 */
#include "tableau/model/site_data.hpp"

#include <fmt/format.h>

#include "common/text/json_quote.hpp"

namespace corbel::tableau::model {

std::string debug_text(const User& u) {
  return fmt::format(
      "User {{ id: {}, name: {}, email: {}, external_auth_user_id: {}, full_name: {}, "
      "site_role: {} }}",
      text::json_quote(u.id), text::json_quote(u.name), text::json_quote(u.email),
      text::json_quote(u.external_auth_user_id), text::json_quote(u.full_name),
      site_role_name(u.site_role));
}

std::string debug_text(const Group& g) {
  std::string members;
  for (const auto& u : g.includes) {
    // A rendered user is never empty, so an empty `members` can only mean the first one.
    if (!members.empty()) members += ", ";
    members += debug_text(u);
  }
  return fmt::format("Group {{ id: {}, name: {}, includes: [{}] }}", text::json_quote(g.id),
                     text::json_quote(g.name), members);
}

}  // namespace corbel::tableau::model
