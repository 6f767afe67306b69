// Building the translator of a fetch: cual prefixes, the configured user identities, and the
// global names of every connector's users, groups and policies; and its one later change.

#include <exception>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "common/error.hpp"
#include "common/text/unicode_case.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/translate/translator.hpp"

namespace corbel::core::translate {
namespace {

using model::UserIdentifier;

// Registers one local name under its global name in both directions; a later registration of the
// same local name, or of the same global name, replaces the earlier one in its direction.
void register_name(GlobalToLocalMap& global_to_local, LocalToGlobalMap& local_to_global,
                   const ConnectorNamespace& connector, const std::string& local,
                   const NodeName& global) {
  local_to_global[connector].insert_or_assign(local, global);
  global_to_local[connector].insert_or_assign(global, local);
}

// The text of the user's Email identifier (the last one, should the set hold several), or null.
const std::string* email_of(const connectors::RawUser& user) {
  const std::string* email = nullptr;
  for (const auto& identifier : user.identifiers) {
    if (identifier.kind == UserIdentifier::Kind::Email) email = &identifier.value;
  }
  return email;
}

// Global user names by their lower-case text. Both platforms compare user names and emails
// without regard to case, so one person's users on two connectors, found by email, are one user,
// under the form seen first: a configured name, else the first connector's. Two users of one
// connector are never made one.
class CaseBlindUserNames {
 public:
  explicit CaseBlindUserNames(const IdentityTable& identities) {
    for (const auto& [connector, table] : identities) {
      for (const auto& [global, local] : table.pairs()) {
        if (const auto* user = global.get_if<model::UserName>()) {
          by_folded_.try_emplace(text::unicode_lowercase(user->name), Seen{global, {connector}});
        }
      }
    }
  }

  // The name already seen for `name` without regard to case on another connector, else `name`
  // (now remembered for `connector`).
  NodeName join(const NodeName& name, const ConnectorNamespace& connector) {
    const auto* user = name.get_if<model::UserName>();
    if (user == nullptr) return name;
    auto [it, added] =
        by_folded_.try_emplace(text::unicode_lowercase(user->name), Seen{name, {connector}});
    if (added) return name;
    if (it->second.connectors.contains(connector) && !(it->second.name == name)) return name;
    it->second.connectors.insert(connector);
    return it->second.name;
  }

 private:
  struct Seen {
    NodeName name;
    std::set<ConnectorNamespace> connectors;
  };
  std::unordered_map<std::string, Seen> by_folded_;
};

}  // namespace

Translator Translator::new_translator(const ConnectorDataList& data,
                                      const IdentityTable& identities) {
  Translator t;
  for (const auto& [connector_data, connector] : data) {
    t.cual_prefixes.insert(connector_data.cual_prefix, connector);
  }

  CaseBlindUserNames known_users(identities);
  for (const auto& [connector_data, connector] : data) {
    auto configured = identities.find(connector);
    for (const auto& user : connector_data.users) {
      const NodeName* listed = nullptr;
      if (configured != identities.end()) listed = configured->second.left_for(user.name);
      // Without a configured name: the email, joined to one seen on another connector, else the
      // local name.
      const std::string* email = listed != nullptr ? nullptr : email_of(user);
      NodeName global = listed != nullptr  ? *listed
                        : email != nullptr ? known_users.join(NodeName::user(*email), connector)
                                           : NodeName::user(user.name);
      register_name(t.global_to_local.users, t.local_to_global.users, connector, user.name, global);
    }
  }
  for (const auto& [connector_data, connector] : data) {
    for (const auto& group : connector_data.groups) {
      register_name(t.global_to_local.groups, t.local_to_global.groups, connector, group.name,
                    NodeName::group(group.name, connector));
    }
  }
  for (const auto& [connector_data, connector] : data) {
    for (const auto& policy : connector_data.policies) {
      register_name(t.global_to_local.policies, t.local_to_global.policies, connector, policy.name,
                    NodeName::policy(policy.name, connector));
    }
  }
  return t;
}

void Translator::update_user_map(const ConnectorNamespace& connector, const std::string& local_name,
                                 const NodeName& old_name, const NodeName& new_name) {
  auto g2l = global_to_local.users.find(connector);
  if (g2l == global_to_local.users.end()) {
    throw Error("unable to find connector for user map update");
  }
  g2l->second.erase(old_name);
  g2l->second.insert_or_assign(new_name, local_name);
  auto& l2g = local_to_global.users[connector];
  l2g.erase(local_name);
  l2g.insert_or_assign(local_name, new_name);
}

}  // namespace corbel::core::translate
