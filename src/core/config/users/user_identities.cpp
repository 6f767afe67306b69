/*
 * Turns validated user files into a table of global and local names per connector. Both forms of
 * configured_user_identities validate the groups first and stop with an empty table if that fails.
 * They differ in what the user files are then checked against: a graph, or the accounts taken from
 * the last fetch's translator. Errors in the user files reach the caller either way.
 */
#include "core/config/users/user_identities.hpp"

#include <exception>
#include <optional>

#include "core/config/users/groups_config.hpp"
#include "core/config/users/users_config.hpp"
#include "core/connectors/connector_data.hpp"

namespace corbel::core::config::users {

namespace {

// The validated groups file, or nothing when it does not validate: without a valid groups file
// the users configuration cannot be validated either.
std::optional<GroupConfig> valid_groups(const project::Corbel& corbel,
                                        const graph::AccessGraph* graph) {
  // Every std::exception ends up as nullopt, whatever its cause, and its message is dropped.
  try {
    return get_validated_group_config(corbel, graph);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

translate::IdentityTable identity_table_of(const UserConfig& users) {
  translate::IdentityTable table;
  for (const auto& [path, user] : users) {
    for (const auto& [connector, local] : user.identifiers) {
      // Rows are created on first use, so a connector that no user file mentions has none.
      table[connector].insert(model::NodeName::user(user.name), local);
    }
  }
  return table;
}

}  // namespace

translate::IdentityTable configured_user_identities(const project::Corbel& corbel,
                                                    const graph::AccessGraph& graph) {
  const auto groups = valid_groups(corbel, &graph);
  return groups ? resolve_user_identities(corbel, graph, *groups) : translate::IdentityTable{};
}

translate::IdentityTable resolve_user_identities(const project::Corbel& corbel,
                                                 const graph::AccessGraph& graph,
                                                 const std::set<config::files::GroupYaml>& groups) {
  return identity_table_of(get_validated_user_config(corbel, graph, groups));
}

LastFetchAccounts last_fetch_accounts(const translate::Translator& last) {
  LastFetchAccounts accounts;
  for (const auto& [connector, names] : last.local_to_global.users) {
    accounts.connectors.insert(connector);
    // The key of each entry is the local name, so an account is stored as connector and local
    // name.
    for (const auto& entry : names) accounts.users.emplace(connector, entry.first);
  }
  // Adds connectors that have a cual prefix but may have no users, which the loop above would
  // miss.
  for (const auto& entry : last.cual_prefixes.pairs()) accounts.connectors.insert(entry.second);
  return accounts;
}

translate::IdentityTable configured_user_identities(const project::Corbel& corbel,
                                                    const translate::Translator* last) {
  // The groups are checked without a graph, as this fetch has yet to build one.
  const auto groups = valid_groups(corbel, nullptr);
  if (!groups) return {};
  const LastFetchAccounts accounts = last ? last_fetch_accounts(*last) : LastFetchAccounts{};
  return identity_table_of(validate_user_config(corbel, *groups, accounts));
}

}  // namespace corbel::core::config::users
