#pragma once
// Policies from privilege grants (one per grantee and asset) and default policies from future
// grants (one per grantee, scope and object kind).

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "snowflake/model/fetched_rows.hpp"
#include "snowflake/settings.hpp"

namespace corbel::snowflake::model {

// TABLE, VIEW, SCHEMA and DATABASE, compared exactly: the kinds grants are read for.
bool is_accepted_grant_kind(std::string_view kind);

// The dotted path of a grant's asset (D.S.T, D.S or D), a name that holds a "." or starts with
// a double quote written as a quoted identifier, so that paths stay apart ("a.b".c, a."b.c");
// none for a kind that is not accepted.
std::optional<std::string> grant_asset_path(const StandardGrant& grant);
// As grant_asset_path, for a grant of an accepted kind; any other kind is a broken invariant
// ("Unknown grant type: ").
std::string asset_path(const StandardGrant& grant);

// The scope of a future grant's name: the text before its last "<", trailing dots removed; none
// when the name holds no "<".
std::optional<std::string> future_grant_scope(std::string_view name);

// The privilege as the privilege table names it: the account usage view writes
// "REFERENCE USAGE" where a statement and a file write "REFERENCE_USAGE".
std::string table_privilege_name(std::string_view privilege);

// The rows without the grants and future grants, on tables, views, schemas and databases, of
// privileges the privilege table does not hold for the object's kind; each kind with such rows is
// said once to `sink` as events::UnknownPrivilegesSkipped. None when every privilege is known, so
// the common case copies nothing.
std::optional<FetchedRows> without_unknown_privileges(const FetchedRows& fetched,
                                                      diagnostics::Sink& sink);

// Every grantee's policies, grantees (account roles and users) in order of first appearance;
// grants to other kinds of grantee are left out.
std::vector<core::connectors::RawPolicy> get_policies(const FetchedRows& fetched);

// The policies of one grantee: its grants of accepted kinds that the include filter of the
// settings keeps, one policy per asset path with every privilege granted there.
std::vector<core::connectors::RawPolicy> group_standard_grants_by_asset(
    const Settings& settings, const std::vector<const StandardGrant*>& grants);

// The policy of one asset path: named "snowflake.<grantee>.<asset path>" and granted to the role,
// or for a grant to a user "snowflake.user.<user>.<asset path>" and granted to the user;
// "REFERENCE USAGE" is written "REFERENCE_USAGE". Its cual names the settings' cual account.
core::connectors::RawPolicy policy_from_grant_group(const Settings& settings,
                                                    const StandardGrant& representative,
                                                    std::set<std::string> privileges);

// Every account role's default policies, grantees in order of first appearance; future grants to
// database roles are left out.
std::vector<core::connectors::RawDefaultPolicy> get_default_policies(
    const FetchedRows& fetched, diagnostics::Sink& sink = diagnostics::silent());

// The fetched databases and schemas, by their names.
class FetchedContainers {
 public:
  explicit FetchedContainers(const FetchedRows& fetched);
  bool contains(const std::vector<std::string>& names) const;

 private:
  std::unordered_set<std::string> keys_;
};

// The readings of a future grant's scope that name a fetched database or schema, each once.
// Snowflake's documentation does not say whether the name is a chain of identifiers
// ("dot.db".PLAIN, read as identifier_chain_names reads it) or the names bare, joined by dots
// (dot.db.PLAIN: the database of that name, or a schema cut at one of the dots); both are read.
// When no reading names a fetched container, the chain's alone.
std::vector<std::vector<std::string>> future_grant_scope_readings(
    std::string_view scope, const FetchedContainers& containers);

// The default policies of one grantee, one per scope and object kind. A row whose name has no
// scope (no "<", or nothing before it) cannot be placed: it is skipped, said to `sink` as
// events::MalformedFutureGrantName; so is one whose scope names two fetched containers, said as
// events::AmbiguousFutureGrantName.
std::vector<core::connectors::RawDefaultPolicy> group_future_grants(
    const Settings& settings, const std::vector<const FutureGrant*>& grants,
    const FetchedContainers& containers, diagnostics::Sink& sink = diagnostics::silent());

// The default policy of one scope (its names) and kind.
core::connectors::RawDefaultPolicy future_grant_to_default_policy(
    const Settings& settings, const std::vector<std::string>& scope,
    const FutureGrant& representative, std::set<std::string> privileges);

}  // namespace corbel::snowflake::model
