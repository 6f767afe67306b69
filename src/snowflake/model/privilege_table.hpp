#pragma once
// The privileges of every Snowflake object kind the connector models, one row each. Every
// privilege set of the connector is drawn from these rows: what a project file may grant on each
// kind, what a user who cannot use a table or view is denied on it, which schema grants open the
// schema's objects, and which privilege a change statement transfers rather than grants.
//
//   for (const auto& row : privilege_rows(GrantTargetKind::View)) ...   // SELECT, REFERENCES, ...
//   denied_privileges(ObjectKind::Table);   // SELECT, INSERT, ..., OWNERSHIP, REBUILD
//
// A new privilege is one row in privilege_table.cpp. Names are compared exactly.

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "snowflake/model/names.hpp"
#include "snowflake/model/rows.hpp"

namespace corbel::snowflake::model {

// How a change statement gives the privilege.
enum class GrantForm {
  // GRANT <privileges> ON <kind> <name> TO ..., together with the other privileges of the change.
  Grant,
  // A statement of its own that moves the object to the grantee and keeps the grants others hold
  // on it (... COPY CURRENT GRANTS); only one role holds it at a time.
  Transfer,
};

struct PrivilegeRow {
  GrantTargetKind kind;
  std::string_view privilege;
  // Denied with the other denied privileges of a table or view to a user who is disabled or
  // cannot reach its database and schema: such a user can use none of it.
  bool denied_out_of_reach;
  // A grant of it on a schema lets the grantee reach the tables and views of the schema (with any
  // grant on their database).
  bool opens_schema;
  GrantForm form;
};

// Every row, kind by kind: DATABASE, SCHEMA, TABLE, VIEW.
std::span<const PrivilegeRow> privilege_rows();

// The rows of one kind, in table order.
std::vector<PrivilegeRow> privilege_rows(GrantTargetKind kind);

// The privilege names of each kind, keyed by the kind's keyword ("TABLE"): what a project file
// may grant on an asset of that type.
std::unordered_map<std::string, std::unordered_set<std::string>> grantable_privileges();

// The privileges denied on a table (for ObjectKind::Table) or a view (any other kind) to a user
// who cannot use it, in table order.
const std::vector<std::string>& denied_privileges(ObjectKind kind);

// Whether a grant of `privilege` on a schema lets the grantee reach its objects.
bool opens_schema(std::string_view privilege);

// Whether `privilege` is given by a statement of its own that moves the object
// (GrantForm::Transfer).
bool transfers_object(std::string_view privilege);

}  // namespace corbel::snowflake::model
