#pragma once
// The typed rows of the Snowflake reads, read from answers by column name.

#include <functional>
#include <string>
#include <string_view>

namespace corbel::snowflake::model {

// The kinds of object the graph holds; any other kind that SHOW OBJECTS lists (dynamic,
// external, event or hybrid tables, materialized views, ...) is Other, its name kept in the row.
// Dynamic and Iceberg tables are listed as kind TABLE with the flag column is_dynamic or
// is_iceberg "Y"; they are Other too, kept as "DYNAMIC TABLE" and "ICEBERG TABLE".
enum class ObjectKind { Table, View, Other };

// The grantee kind of a privilege grant that names an account role; the account usage view also
// lists grants to database roles, applications, application roles, instance roles and users.
// Current accounts write an account role's rows "ACCOUNT ROLE", older ones "ROLE".
inline constexpr std::string_view kGrantedToAccountRole = "ROLE";
inline constexpr std::string_view kGrantedToAccountRoleCurrent = "ACCOUNT ROLE";
inline constexpr std::string_view kGrantedToUser = "USER";

// The role every user and every role holds without a grant that any listing shows.
inline constexpr std::string_view kPublicRole = "PUBLIC";

// Who a privilege grant goes to, as the graph tells them apart.
enum class GranteeKind { AccountRole, User, Other };
GranteeKind grantee_kind(std::string_view granted_to);

// A privilege grant from the account's usage view of grants to roles. `GRANTED_TO` says what
// kind of grantee `GRANTEE_NAME` is.
struct StandardGrant {
  std::string NAME;
  std::string TABLE_CATALOG;
  std::string TABLE_SCHEMA;
  std::string PRIVILEGE;
  std::string GRANTED_ON;
  std::string GRANTEE_NAME;
  std::string GRANTED_TO{kGrantedToAccountRole};
  bool operator==(const StandardGrant&) const = default;
};

// A grant of `role` to a user or role (`granted_to` "USER" or "ROLE") named `grantee_name`.
struct RoleGrant {
  std::string role;
  std::string granted_to;
  std::string grantee_name;
  bool operator==(const RoleGrant&) const = default;
};

// A future grant of SHOW FUTURE GRANTS; `grant_to` is the grantee's kind: "ROLE" (an account
// role) or "DATABASE_ROLE".
struct FutureGrant {
  std::string name;
  std::string privilege;
  std::string grant_on;
  std::string grantee_name;
  std::string grant_to{kGrantedToAccountRole};
  bool operator==(const FutureGrant&) const = default;
};

struct SnowflakeUser {
  std::string name;
  std::string first_name;
  std::string last_name;
  std::string email;
  std::string login_name;
  std::string display_name;
  bool disabled = false;
  bool operator==(const SnowflakeUser&) const = default;
};

struct SnowflakeRole {
  std::string name;
  bool operator==(const SnowflakeRole&) const = default;
};

struct SnowflakeDatabase {
  std::string name;
  bool operator==(const SnowflakeDatabase&) const = default;
};

struct SnowflakeSchema {
  std::string name;
  std::string database_name;
  bool operator==(const SnowflakeSchema&) const = default;
};

struct SnowflakeObject {
  std::string name;
  std::string schema_name;
  std::string database_name;
  ObjectKind kind = ObjectKind::Table;
  // The listed kind when `kind` is Other; empty otherwise.
  std::string other_kind{};
  // The flag columns of SHOW OBJECTS as listed ("Y" or "N", empty when the answer has none);
  // cleared once the kind is read from them.
  std::string is_dynamic{};
  std::string is_iceberg{};
  bool operator==(const SnowflakeObject&) const = default;
};

}  // namespace corbel::snowflake::model

template <>
struct std::hash<corbel::snowflake::model::StandardGrant> {
  std::size_t operator()(const corbel::snowflake::model::StandardGrant& g) const noexcept;
};
template <>
struct std::hash<corbel::snowflake::model::FutureGrant> {
  std::size_t operator()(const corbel::snowflake::model::FutureGrant& g) const noexcept;
};
