/*
 * Turns rows fetched from Snowflake into access policies. Standard grants are grouped first by
 * grantee and then by asset, and each group becomes one policy; future grants are grouped by
 * account role and then by scope and object kind, and each group becomes one default policy.
 * Between the steps the groups hold pointers into the fetched rows, so those rows must stay alive
 * and unmoved until the policies are built. A separate pass produces a copy of the rows without
 * privileges the privilege table does not know. Output order follows the first appearance of rows,
 * not hash order.
 */
#include "snowflake/model/grant_policies.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "common/logging.hpp"
#include "common/panic.hpp"
#include "snowflake/events.hpp"
#include "snowflake/log_targets.hpp"
#include "snowflake/model/asset_keys.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/model/privilege_table.hpp"

namespace corbel::snowflake::model {

using core::connectors::RawDefaultPolicy;
using core::connectors::RawDefaultPolicyGrantee;
using core::connectors::RawPolicy;

namespace {

// Rows of one key in order of first appearance, with the privileges of all of them. Identical
// rows collapse into the privilege set; the first row stands for the group.
template <class Row>
struct RowGroup {
  // Points at a row owned by the caller. It is null only between the creation of a group and the
  // storing of its first row.
  const Row* representative = nullptr;
  std::set<std::string> privileges;
};

struct GranteeKeyHash {
  // Doubling the name's hash frees the lowest bit for the grantee kind, so a user and a role of
  // one name get different hashes. Equality of the whole pair still decides, so a collision costs
  // only time.
  std::size_t operator()(const std::pair<GranteeKind, std::string>& key) const noexcept {
    return std::hash<std::string>{}(key.second) * 2 + (key.first == GranteeKind::User ? 1 : 0);
  }
};

// Groups rows by a key, keeping the keys in order of first appearance.
template <class Key, class Value, class Hash = std::hash<Key>>
class OrderedGroups {
 public:
  // The map holds positions and the vector holds values: keys R1, R2, R1 give positions 0, 1, 0.
  // The returned reference lasts only until the next call, since adding a value may move the
  // vector's storage.
  Value& at(const Key& key) {
    auto [it, added] = index_.try_emplace(key, values_.size());
    if (added) values_.emplace_back();
    return values_[it->second];
  }
  // Not const, so that a caller can move the collected contents out once grouping is done.
  std::vector<Value>& values() { return values_; }

 private:
  std::unordered_map<Key, std::size_t, Hash> index_;
  std::vector<Value> values_;
};

}  // namespace

bool is_accepted_grant_kind(std::string_view kind) {
  return kind == "TABLE" || kind == "VIEW" || kind == "SCHEMA" || kind == "DATABASE";
}

// Works from the list of names and quotes only where a plain name would be misread, so ordinary
// paths stay short: SALES, PUBLIC, ORDERS gives SALES.PUBLIC.ORDERS.
std::optional<std::string> grant_asset_path(const StandardGrant& grant) {
  const auto names = grant_asset_names(grant);
  if (!names) return std::nullopt;
  std::string path;
  for (const auto& name : *names) {
    if (!path.empty()) path += ".";
    // A name with a leading double quote is quoted too; left bare, it would look like an
    // identifier that is already quoted.
    path += name.find('.') != std::string::npos || name.starts_with('"') ? quote_identifier(name)
                                                                         : name;
  }
  return path;
}

std::string asset_path(const StandardGrant& grant) {
  auto path = grant_asset_path(grant);
  // Callers must have dropped the kinds that have no path before they come here;
  // group_standard_grants_by_asset does so by skipping rows without names.
  if (!path) panic("Unknown grant type: " + grant.GRANTED_ON);
  return std::move(*path);
}

std::optional<std::string> future_grant_scope(std::string_view name) {
  // The kind ends the name; a quoted part before it may hold a "<" of its own.
  const auto bracket = name.rfind('<');
  if (bracket == std::string_view::npos) return std::nullopt;
  // "SALES.PUBLIC.<TABLE>" is cut to "SALES.PUBLIC." and then loses its dot. "<TABLE>" alone gives
  // an empty string rather than none, so a caller has to test for both.
  auto scope = name.substr(0, bracket);
  while (!scope.empty() && scope.back() == '.') scope.remove_suffix(1);
  return std::string(scope);
}

std::string table_privilege_name(std::string_view privilege) {
  if (privilege == "REFERENCE USAGE") return "REFERENCE_USAGE";
  return std::string(privilege);
}

namespace {

// The plural the warning names a kind by.
std::string kind_collection(std::string_view kind) {
  if (kind == "TABLE") return "tables";
  if (kind == "VIEW") return "views";
  if (kind == "SCHEMA") return "schemas";
  // Reached for DATABASE. Other kinds do not get this far, because only accepted kinds are ever
  // tallied.
  return "databases";
}

// The rows of one kind with unknown privileges: how many there are, and the privilege of the first
// one counted.
struct UnknownTally {
  std::size_t count = 0;
  std::string example;
};

}  // namespace

std::optional<FetchedRows> without_unknown_privileges(const FetchedRows& fetched,
                                                      diagnostics::Sink& sink) {
  // Built on the first call and kept for the life of the process, as the table does not depend on
  // the rows.
  static const auto known = grantable_privileges();
  const auto is_unknown = [](std::string_view kind, std::string_view privilege) {
    // Other kinds are answered before the table is asked, so the lookup below sees only the four
    // accepted kinds. Rows of other kinds therefore stay in the result.
    if (!is_accepted_grant_kind(kind)) return false;
    const auto& names = known.at(std::string(kind));
    // The lookup uses the table's spelling; otherwise "REFERENCE USAGE" would count as unknown
    // merely for its space.
    return !names.contains(table_privilege_name(privilege));
  };
  // Kinds in a fixed order, so the warnings do too.
  std::vector<std::pair<std::string, UnknownTally>> tallies;
  const auto count = [&](std::string_view kind, const std::string& privilege) {
    // A linear search is enough, as there can be no more than four kinds here.
    auto it = std::ranges::find(tallies, kind, &std::pair<std::string, UnknownTally>::first);
    if (it == tallies.end()) {
      // The tally starts at 0 because the increment below counts this row as well. The example is
      // set here only, so later rows do not replace it.
      tallies.emplace_back(std::string(kind), UnknownTally{0, privilege});
      it = std::prev(tallies.end());
    }
    ++it->second.count;
  };
  // Standard grants are counted before future grants, so a kind's example comes from a standard
  // grant whenever one has an unknown privilege.
  for (const auto& grant : fetched.standard_grants) {
    if (is_unknown(grant.GRANTED_ON, grant.PRIVILEGE)) count(grant.GRANTED_ON, grant.PRIVILEGE);
  }
  for (const auto& grant : fetched.future_grants) {
    if (is_unknown(grant.grant_on, grant.privilege)) count(grant.grant_on, grant.privilege);
  }
  if (tallies.empty()) return std::nullopt;
  // The copy is made only once something is known to be removed.
  FetchedRows kept = fetched;
  // Removal uses the same test as the counting above, so the reported counts add up to the rows
  // that are dropped.
  std::erase_if(kept.standard_grants, [&](const StandardGrant& grant) {
    return is_unknown(grant.GRANTED_ON, grant.PRIVILEGE);
  });
  std::erase_if(kept.future_grants, [&](const FutureGrant& grant) {
    return is_unknown(grant.grant_on, grant.privilege);
  });
  // Sorting by the plural gives databases, schemas, tables, views, whatever order the rows came
  // in.
  std::ranges::sort(tallies, {}, [](const auto& tally) { return kind_collection(tally.first); });
  for (auto& [kind, tally] : tallies) {
    events::emit(sink, events::UnknownPrivilegesSkipped{.kind = kind_collection(kind),
                                                        .count = tally.count,
                                                        .example = std::move(tally.example)});
  }
  return kept;
}

// Splits the rows by grantee and leaves the rest to group_standard_grants_by_asset, whose results
// are joined grantee by grantee.
std::vector<RawPolicy> get_policies(const FetchedRows& fetched) {
  // A user and a role of the same name are different grantees.
  OrderedGroups<std::pair<GranteeKind, std::string>, std::vector<const StandardGrant*>,
                GranteeKeyHash>
      by_grantee;
  for (const auto& grant : fetched.standard_grants) {
    const GranteeKind kind = grantee_kind(grant.GRANTED_TO);
    if (kind == GranteeKind::Other) continue;
    // Stores the row's address, not a copy; the fetched rows are const here and outlive the
    // grouping.
    by_grantee.at({kind, grant.GRANTEE_NAME}).push_back(&grant);
  }
  std::vector<RawPolicy> policies;
  for (const auto& grants : by_grantee.values()) {
    auto own = group_standard_grants_by_asset(fetched.settings, grants);
    policies.insert(policies.end(), std::make_move_iterator(own.begin()),
                    std::make_move_iterator(own.end()));
  }
  return policies;
}

// Rows for the same asset merge into one group, whose privileges form a set: SELECT, INSERT and
// SELECT again on one table give a single policy with two privileges.
std::vector<RawPolicy> group_standard_grants_by_asset(
    const Settings& settings, const std::vector<const StandardGrant*>& grants) {
  // By the asset's names: database "a.b" with schema "c" is not database "a" with schema "b.c".
  OrderedGroups<std::string, RowGroup<StandardGrant>> by_path;
  // Without an include set every asset is kept, and the filter is not asked.
  const bool filtered = settings.include.has_value();
  for (const auto* grant : grants) {
    const auto names = grant_asset_names(*grant);
    // A grant of a kind that is not accepted has no names and makes no policy.
    if (!names) continue;
    if (filtered && !settings.is_included(*names)) continue;
    // The key is made from the names alone, without the kind. If rows of one path differ in kind,
    // the first row's kind goes into the cual.
    auto& group = by_path.at(asset_key(*names));
    if (!group.representative) group.representative = grant;
    group.privileges.insert(grant->PRIVILEGE);
  }
  std::vector<RawPolicy> policies;
  policies.reserve(by_path.values().size());
  for (auto& group : by_path.values()) {
    // The representative is never null here, since each group gets one right after it is created.
    // The privileges are moved out, which leaves the groups unusable afterwards.
    policies.push_back(
        policy_from_grant_group(settings, *group.representative, std::move(group.privileges)));
  }
  return policies;
}

// Takes the asset and the grantee from the representative row and the privileges from the whole
// group, so all rows of a group must agree on grantee and path.
RawPolicy policy_from_grant_group(const Settings& settings, const StandardGrant& representative,
                                  std::set<std::string> privileges) {
  core::model::cual::Cual cual;
  try {
    cual = cual_for_grant(settings.cual_account, representative.NAME, representative.TABLE_CATALOG,
                          representative.TABLE_SCHEMA, representative.GRANTED_ON);
  } catch (const std::exception& error) {
    // Only accepted kinds should reach this point, so a cual that cannot be built is treated as a
    // broken invariant and not as bad input.
    panic(error.what());
  }
  // The set merges the two spellings: "REFERENCE USAGE" next to "REFERENCE_USAGE" leaves one
  // entry.
  if (privileges.erase("REFERENCE USAGE") > 0) privileges.insert("REFERENCE_USAGE");
  RawPolicy policy;
  policy.privileges = std::move(privileges);
  policy.governs_assets = {cual.to_string()};
  // Whatever is not a user is written as a group. The extra "user." keeps the policy names apart:
  // role R on database D gives "snowflake.R.D", user R gives "snowflake.user.R.D".
  if (grantee_kind(representative.GRANTED_TO) == GranteeKind::User) {
    policy.name =
        "snowflake.user." + representative.GRANTEE_NAME + "." + asset_path(representative);
    policy.granted_to_users = {representative.GRANTEE_NAME};
  } else {
    policy.name = "snowflake." + representative.GRANTEE_NAME + "." + asset_path(representative);
    policy.granted_to_groups = {representative.GRANTEE_NAME};
  }
  return policy;
}

std::vector<RawDefaultPolicy> get_default_policies(const FetchedRows& fetched,
                                                   diagnostics::Sink& sink) {
  // The name alone is enough as a key, because only account roles are added.
  OrderedGroups<std::string, std::vector<const FutureGrant*>> by_grantee;
  std::size_t other_grantees = 0;
  for (const auto& grant : fetched.future_grants) {
    // A database role's future grants are its own; its name is no account role's name.
    if (grantee_kind(grant.grant_to) != GranteeKind::AccountRole) {
      ++other_grantees;
      continue;
    }
    by_grantee.at(grant.grantee_name).push_back(&grant);
  }
  // One line with the total replaces a message for each skipped row.
  if (other_grantees > 0) {
    logging::debug(log_targets::kSnowflake, "skipping {} future {} not granted to an account role",
                   other_grantees, other_grantees == 1 ? "grant" : "grants");
  }
  // Built once and shared by all grantees. It holds every fetched database and schema, whatever
  // the include filter says.
  const FetchedContainers containers(fetched);
  std::vector<RawDefaultPolicy> policies;
  for (const auto& grants : by_grantee.values()) {
    auto own = group_future_grants(fetched.settings, grants, containers, sink);
    policies.insert(policies.end(), std::make_move_iterator(own.begin()),
                    std::make_move_iterator(own.end()));
  }
  return policies;
}

namespace {

// Mixes the second hash with shifted copies of the first, so the order of the two strings matters.
// Equality of the pair decides in the end.
struct NameKindHash {
  std::size_t operator()(const std::pair<std::string, std::string>& key) const noexcept {
    const std::size_t a = std::hash<std::string>{}(key.first);
    return a ^ (std::hash<std::string>{}(key.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
  }
};

}  // namespace

FetchedContainers::FetchedContainers(const FetchedRows& fetched) {
  // Databases go in under one name and schemas under two, database first. Lookups must list the
  // names in that same order.
  for (const auto& database : fetched.databases) keys_.insert(asset_key({database.name}));
  for (const auto& schema : fetched.schemas) {
    keys_.insert(asset_key({schema.database_name, schema.name}));
  }
}

bool FetchedContainers::contains(const std::vector<std::string>& names) const {
  return keys_.contains(asset_key(names));
}

std::vector<std::vector<std::string>> future_grant_scope_readings(
    std::string_view scope, const FetchedContainers& containers) {
  std::vector<std::vector<std::string>> readings;
  // Keeps a reading only if it names a fetched container, and only once: for "SALES.PUBLIC" the
  // chain and the cut at the dot both give SALES, PUBLIC, which must not look ambiguous.
  const auto add = [&](std::vector<std::string> names) {
    if (containers.contains(names) && std::ranges::find(readings, names) == readings.end()) {
      readings.push_back(std::move(names));
    }
  };
  // The chain reading turns unquoted names to upper case, while the bare readings below keep the
  // case as written.
  const std::vector<std::string> chain = identifier_chain_names(scope);
  add(chain);
  // Bare: the names as they are, a database's or a schema's cut at one of the dots.
  add({std::string(scope)});
  // "dot.db.PLAIN" is tried as dot with db.PLAIN, then as dot.db with PLAIN. Each try has two
  // names, since a container is at most a schema in a database.
  for (std::size_t dot = scope.find('.'); dot != std::string_view::npos;
       dot = scope.find('.', dot + 1)) {
    add({std::string(scope.substr(0, dot)), std::string(scope.substr(dot + 1))});
  }
  // The result is never empty, so a caller may take its first element without a check.
  if (readings.empty()) readings.push_back(chain);
  return readings;
}

namespace {

// The name of a database or schema as SQL writes it: "a.b"."c".
std::string shown_chain(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ".") + quote_identifier(name);
  return out;
}

}  // namespace

// Resolves each row's scope to names, then merges rows by those names and the kind. Unplaceable
// and ambiguous rows are reported before the include filter is applied, so an event may concern a
// scope the filter would drop.
std::vector<RawDefaultPolicy> group_future_grants(const Settings& settings,
                                                  const std::vector<const FutureGrant*>& grants,
                                                  const FetchedContainers& containers,
                                                  diagnostics::Sink& sink) {
  // By the scope's names and the kind: one scope may be listed quoted and bare.
  using Key = std::pair<std::string, std::string>;
  // Gives the position of a key in both `groups` and `scopes`, which grow together and must stay
  // the same length.
  std::unordered_map<Key, std::size_t, NameKindHash> index;
  std::vector<RowGroup<FutureGrant>> groups;
  std::vector<std::vector<std::string>> scopes;
  const bool filtered = settings.include.has_value();
  for (const auto* grant : grants) {
    // Checked first, so a row of another kind is skipped without any event, even if its name is
    // malformed.
    if (!is_accepted_grant_kind(grant->grant_on)) continue;
    const auto scope = future_grant_scope(grant->name);
    if (!scope || scope->empty()) {
      events::emit(sink, events::MalformedFutureGrantName{.privilege = grant->privilege,
                                                          .grantee = grant->grantee_name,
                                                          .name = grant->name});
      continue;
    }
    auto readings = future_grant_scope_readings(*scope, containers);
    if (readings.size() > 1) {
      std::vector<std::string> shown;
      for (const auto& reading : readings) shown.push_back(shown_chain(reading));
      events::emit(sink, events::AmbiguousFutureGrantName{.privilege = grant->privilege,
                                                          .grantee = grant->grantee_name,
                                                          .name = grant->name,
                                                          .readings = std::move(shown)});
      continue;
    }
    std::vector<std::string>& names = readings.front();
    if (filtered && !settings.is_included(names)) continue;
    // The key is built before the names are moved into `scopes` below. Given that schema,
    // "SALES"."PUBLIC".<TABLE> and SALES.PUBLIC.<TABLE> reach the same key and share one group.
    auto [it, added] = index.try_emplace(Key(asset_key(names), grant->grant_on), groups.size());
    if (added) {
      groups.push_back({grant, {}});
      scopes.push_back(std::move(names));
    }
    groups[it->second].privileges.insert(grant->privilege);
  }
  std::vector<RawDefaultPolicy> policies;
  policies.reserve(groups.size());
  for (std::size_t i = 0; i < groups.size(); ++i) {
    policies.push_back(future_grant_to_default_policy(
        settings, scopes[i], *groups[i].representative, std::move(groups[i].privileges)));
  }
  return policies;
}

RawDefaultPolicy future_grant_to_default_policy(const Settings& settings,
                                                const std::vector<std::string>& scope,
                                                const FutureGrant& representative,
                                                std::set<std::string> privileges) {
  // group_future_grants drops such rows beforehand, so this guards direct callers.
  if (!is_accepted_grant_kind(representative.grant_on)) {
    panic("unable to handle asset type: " + representative.grant_on);
  }
  RawDefaultPolicy policy;
  // The scope lists the database first, whereas the schema record is filled with its own name
  // first; that is why the two indexes are swapped for a schema.
  try {
    // A scope of more names than a schema's is no container: its cual names no fetched asset.
    policy.root_asset =
        scope.size() == 1 ? cual_for_database(settings.cual_account, {scope[0]})
        : scope.size() == 2
            ? cual_for_schema(settings.cual_account, {scope[1], scope[0]})
            : cual_for_dotted_name(settings.cual_account, *future_grant_scope(representative.name),
                                   representative.grant_on);
  } catch (const std::exception& error) {
    panic(error.what());
  }
  // A future schema lies directly below its database, one level under the root asset.
  if (representative.grant_on == "SCHEMA") {
    policy.matching_path = "/*";
  } else {
    policy.matching_path = scope.size() == 1 ? "/*/*" : "/*";
  }
  policy.target_type = core::model::AssetType{representative.grant_on};
  // Written as a group because get_default_policies passes on account roles only.
  policy.grantee = RawDefaultPolicyGrantee::group(representative.grantee_name);
  policy.privileges = std::move(privileges);
  return policy;
}

}  // namespace corbel::snowflake::model
