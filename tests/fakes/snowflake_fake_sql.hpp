#pragma once
// The change statements the Snowflake fake understands, and their effect on its account model.
//
//   CREATE ROLE r                         DROP ROLE r
//   GRANT ROLE r TO {ROLE|USER} g         REVOKE ROLE r FROM {ROLE|USER} g
//   GRANT OWNERSHIP ON ROLE r TO [ROLE] g
//   GRANT privileges ON kind name TO [ROLE|USER] g [{COPY|REVOKE} CURRENT GRANTS]
//   REVOKE privileges ON kind name FROM [ROLE|USER] g
//   GRANT privileges ON FUTURE kinds IN {DATABASE|SCHEMA} name TO [ROLE|USER] g [COPY ...]
//   REVOKE privileges ON FUTURE kinds IN {DATABASE|SCHEMA} name FROM [ROLE|USER] g
//
// Keywords are case-insensitive; identifiers are double-quoted (inner quotes doubled, case kept)
// or unquoted (upper-cased); names are dotted; privileges are "ALL [PRIVILEGES]" or a comma
// list of (possibly multi-word) privilege names; one closing ";" and "--" or "/* */" comments
// are allowed. The effect follows the platform: repeated grants and revokes of what is not
// granted change nothing, grants to unknown roles and on unknown objects are errors (when names
// are checked), ALL leaves OWNERSHIP alone, ownership of an object is transferred rather than
// revoked, and privileges are granted to roles and users (ownership and future privileges to roles
// only).
//
// The statements are read in snowflake_fake_sql.cpp and applied in snowflake_fake_account.cpp.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "snowflake_fake.hpp"

namespace corbel::test::fake_sql {

// An answer of the platform to a statement it refuses.
struct SqlError {
  std::string code;
  std::string sql_state;
  std::string message;
};

// The platform's syntax error at a position of the statement, naming what stands there.
SqlError syntax_error(std::size_t position, std::string_view unexpected);
// A compilation error with the platform's code and the detail after "SQL compilation error:".
SqlError compilation_error(std::string code, std::string detail);

enum class ObjectKind { Database, Schema, Table, View, Role };
enum class GranteeKind { Role, User };

struct Grantee {
  GranteeKind kind = GranteeKind::Role;
  std::string name;
  std::size_t kind_position = 0;  // where the grantee's kind (or name) starts in the text
};

struct Privileges {
  bool all = false;
  std::vector<std::string> names;  // upper-case, words joined by one space; empty with `all`
};

struct CreateRole {
  std::string role;
};
struct DropRole {
  std::string role;
};
struct RoleMembership {
  bool grant = true;
  std::string role;
  Grantee grantee;
};
struct ObjectPrivileges {
  bool grant = true;
  Privileges privileges;
  ObjectKind kind = ObjectKind::Table;
  std::vector<std::string> name;  // the dotted name's parts
  Grantee grantee;
  enum class CurrentGrants { Unsaid, Copy, Revoke } current_grants = CurrentGrants::Unsaid;
};
struct FuturePrivileges {
  bool grant = true;
  Privileges privileges;
  std::string objects;  // the plural kind as written, upper-cased: TABLES, VIEWS, ...
  ObjectKind container = ObjectKind::Schema;
  std::vector<std::string> container_name;
  Grantee grantee;
  ObjectPrivileges::CurrentGrants current_grants = ObjectPrivileges::CurrentGrants::Unsaid;
};

using ChangeStatement =
    std::variant<CreateRole, DropRole, RoleMembership, ObjectPrivileges, FuturePrivileges>;

// True when the text starts with a keyword of a change statement (GRANT, REVOKE, CREATE, DROP,
// ALTER), whether or not the rest can be read.
bool starts_as_change_statement(std::string_view text);

// Reads one change statement; a syntax error (the platform's text, with the position) or a
// second statement after the ";" gives the platform's error instead.
std::variant<ChangeStatement, SqlError> parse_change_statement(std::string_view text);

struct ApplyOptions {
  // The role the statement runs as: the owner of roles it creates and the heir of what a dropped
  // role owned. Empty when the request named none.
  std::string executing_role;
  // Names must exist in the account: roles, users, databases, schemas, tables and views;
  // creating a role that exists and dropping one that does not are errors. Without the check,
  // statements about unknown names are applied as they are, and those two do nothing.
  bool check_names = true;
};

// Applies a parsed statement to the account; on an error the account is left unchanged.
std::optional<SqlError> apply_change(FakeAccount& account, const ChangeStatement& statement,
                                     const ApplyOptions& options);

// How SHOW output writes an identifier: as it is when it is an unquoted identifier in upper
// case, else between double quotes with inner quotes doubled.
std::string display_identifier(std::string_view name);
// The privilege as the platform lists it in grant rows ("REFERENCE_USAGE" is listed with a
// space).
std::string listed_privilege(std::string_view privilege);

}  // namespace corbel::test::fake_sql
