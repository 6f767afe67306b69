#pragma once
// The reads the Snowflake fake answers from its account model: SELECT 1, SHOW USERS, SHOW ROLES,
// SHOW DATABASES, SHOW SCHEMAS IN ACCOUNT, SHOW OBJECTS IN SCHEMA, SHOW GRANTS OF ROLE, SHOW
// FUTURE GRANTS IN {SCHEMA|DATABASE} and the account usage view of privilege grants, with the
// columns the platform lists. Internal to the fakes; the change statements and their effect on
// the account are declared in snowflake_fake_sql.hpp.

#include <optional>
#include <string>
#include <vector>

#include "snowflake_fake.hpp"
#include "snowflake_fake_sql.hpp"

namespace corbel::test::fake_sql {

// A value of a result row: a text, or null.
using Cell = std::optional<std::string>;

// A statement's result: the column names and the rows.
struct ResultSet {
  std::vector<std::string> columns;
  std::vector<std::vector<Cell>> rows;
};

// How the reads answer (see the switches of SnowflakeFake).
struct ReadOptions {
  std::size_t show_row_cap = 10000;
  bool database_rows_without_catalog = false;
  bool account_role_rows_current = false;
  bool table_kind_flags = false;
  bool bare_future_grant_names = false;
};

// The account's answer to a read it knows (names double-quoted where the statement names an
// object); nothing for any other statement.
std::optional<ResultSet> read_account(const FakeAccount& account, const std::string& statement,
                                      const ReadOptions& options = {});

// The platform's refusal of a read that names a schema or role the account dropped (see
// FakeAccount::dropped_schemas and dropped_roles); nothing for any other statement.
std::optional<SqlError> refused_read(const FakeAccount& account, const std::string& statement);

}  // namespace corbel::test::fake_sql
