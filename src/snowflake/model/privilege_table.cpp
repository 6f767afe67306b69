#include "snowflake/model/privilege_table.hpp"

#include <algorithm>
#include <array>
#include <iterator>

namespace corbel::snowflake::model {
namespace {

using K = GrantTargetKind;
constexpr bool kDenied = true;
constexpr bool kOpensSchema = true;

// Every kind holds the privileges of the platform's current access-control reference for it, so
// that what an account grants today reads back. Tables and views: INSERT, UPDATE, DELETE,
// TRUNCATE, REBUILD, EVOLVE SCHEMA and APPLYBUDGET are table privileges (a view is read only);
// SELECT, REFERENCES and OWNERSHIP are those of both. The rows of a kind stand in the order of its
// denied cells. A grant of a privilege that is not here is left out of a fetch with a warning.
constexpr std::array kRows = {
    PrivilegeRow{K::Database, "MODIFY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Database, "MONITOR", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Database, "USAGE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Database, "CREATE SCHEMA", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Database, "OWNERSHIP", !kDenied, !kOpensSchema, GrantForm::Transfer},
    PrivilegeRow{K::Database, "IMPORTED PRIVILEGES", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Database, "REFERENCE_USAGE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Database, "APPLYBUDGET", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Database, "CREATE DATABASE ROLE", !kDenied, !kOpensSchema, GrantForm::Grant},

    PrivilegeRow{K::Schema, "OWNERSHIP", !kDenied, kOpensSchema, GrantForm::Transfer},
    PrivilegeRow{K::Schema, "MODIFY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "MONITOR", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "USAGE", !kDenied, kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE EXTERNAL TABLE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE FILE FORMAT", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE FUNCTION", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE MASKING POLICY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE MATERIALIZED VIEW", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE PASSWORD POLICY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE PIPE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE PROCEDURE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE ROW ACCESS POLICY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE SESSION POLICY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE SEQUENCE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE STAGE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE STREAM", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE TAG", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE TABLE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE TASK", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE VIEW", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "ADD SEARCH OPTIMIZATION", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE TEMPORARY TABLE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "APPLYBUDGET", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE AGGREGATION POLICY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE ALERT", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE AUTHENTICATION POLICY", !kDenied, !kOpensSchema,
                 GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE CORTEX SEARCH SERVICE", !kDenied, !kOpensSchema,
                 GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE DATA METRIC FUNCTION", !kDenied, !kOpensSchema,
                 GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE DATASET", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE DYNAMIC TABLE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE EVENT TABLE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE GIT REPOSITORY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE HYBRID TABLE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE ICEBERG TABLE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE IMAGE REPOSITORY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE MODEL", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE NETWORK RULE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE NOTEBOOK", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE PACKAGES POLICY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE PRIVACY POLICY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE PROJECTION POLICY", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE SECRET", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE SEMANTIC VIEW", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE SERVICE", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE SNAPSHOT", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE STREAMLIT", !kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE SNOWFLAKE.CORE.BUDGET", !kDenied, !kOpensSchema,
                 GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE SNOWFLAKE.ML.ANOMALY_DETECTION", !kDenied, !kOpensSchema,
                 GrantForm::Grant},
    PrivilegeRow{K::Schema, "CREATE SNOWFLAKE.ML.FORECAST", !kDenied, !kOpensSchema,
                 GrantForm::Grant},

    PrivilegeRow{K::Table, "SELECT", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Table, "INSERT", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Table, "UPDATE", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Table, "TRUNCATE", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Table, "DELETE", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Table, "REFERENCES", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Table, "OWNERSHIP", kDenied, !kOpensSchema, GrantForm::Transfer},
    PrivilegeRow{K::Table, "REBUILD", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Table, "EVOLVE SCHEMA", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::Table, "APPLYBUDGET", kDenied, !kOpensSchema, GrantForm::Grant},

    PrivilegeRow{K::View, "SELECT", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::View, "REFERENCES", kDenied, !kOpensSchema, GrantForm::Grant},
    PrivilegeRow{K::View, "OWNERSHIP", kDenied, !kOpensSchema, GrantForm::Transfer},
};

std::vector<std::string> denied_of(GrantTargetKind kind) {
  std::vector<std::string> out;
  for (const auto& row : kRows) {
    if (row.kind == kind && row.denied_out_of_reach) out.emplace_back(row.privilege);
  }
  return out;
}

}  // namespace

std::span<const PrivilegeRow> privilege_rows() { return kRows; }

std::vector<PrivilegeRow> privilege_rows(GrantTargetKind kind) {
  std::vector<PrivilegeRow> out;
  std::ranges::copy_if(kRows, std::back_inserter(out),
                       [&](const PrivilegeRow& row) { return row.kind == kind; });
  return out;
}

std::unordered_map<std::string, std::unordered_set<std::string>> grantable_privileges() {
  std::unordered_map<std::string, std::unordered_set<std::string>> out;
  for (const auto& row : kRows) {
    out[std::string(grant_target_keyword(row.kind))].emplace(row.privilege);
  }
  return out;
}

const std::vector<std::string>& denied_privileges(ObjectKind kind) {
  static const std::vector<std::string> table = denied_of(GrantTargetKind::Table);
  static const std::vector<std::string> view = denied_of(GrantTargetKind::View);
  return kind == ObjectKind::Table ? table : view;
}

bool opens_schema(std::string_view privilege) {
  // Asked once per grant of a fetch: the few names are gathered once.
  static const std::vector<std::string> opening = [] {
    std::vector<std::string> out;
    for (const auto& row : kRows) {
      if (row.kind == GrantTargetKind::Schema && row.opens_schema) out.emplace_back(row.privilege);
    }
    return out;
  }();
  return std::ranges::find(opening, privilege) != opening.end();
}

bool transfers_object(std::string_view privilege) {
  return std::ranges::any_of(kRows, [&](const PrivilegeRow& row) {
    return row.privilege == privilege && row.form == GrantForm::Transfer;
  });
}

}  // namespace corbel::snowflake::model
