#pragma once
// Snowflake names and cuals: the cual account, identifier cleaning and quoting, cual
// path segments and the cual texts of databases, schemas, tables and views.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model/cual.hpp"
#include "snowflake/model/rows.hpp"

namespace corbel::snowflake::model {

// The cual account of an account identifier: the identifier in lower case followed by the
// account host suffix ("XY12345.eu-west-1" gives "xy12345.eu-west-1.snowflakecomputing.com").
// Every connector keeps its own, so connectors of different accounts name different hosts.
std::string cual_account(std::string_view account);

// Every double quote written twice.
std::string escape_double_quotes(std::string_view name);

// Normalises an identifier as the platform prints it: a text of more than two characters
// beginning with three double quotes has each run of three double quotes made two; a text
// beginning with a double quote loses its leading and trailing double quotes; any other text is
// upper-cased when `upper` is set and returned unchanged otherwise.
std::string clean_identifier(std::string name, bool upper);

// A name as a double-quoted SQL identifier, inner double quotes doubled.
std::string quote_identifier(std::string_view name);
// A text as a single-quoted SQL string literal: backslashes and single quotes doubled, so that
// nothing in it can end the literal.
std::string quote_string_literal(std::string_view text);

// A name as a cual path segment: percent-encoded, double quotes kept as they are.
std::string cual_segment(std::string_view name);
// One path segment as it stands in a cual text, decoded: the quoted SQL identifier of the
// name it holds (enclosed in double quotes, each inner double quote doubled), so the result
// always reads as exactly one identifier.
std::string TEST_quote_cual_segment(std::string_view segment);

// Cual texts ("snowflake://<cual account>/<segments>?type=<KIND>"), `cual_account` being
// the connector's cual account.
std::string cual_text_for_database(std::string_view cual_account,
                                   const SnowflakeDatabase& database);
std::string cual_text_for_schema(std::string_view cual_account, const SnowflakeSchema& schema);
std::string cual_text_for_object(std::string_view cual_account, const SnowflakeObject& object);
// From the NAME, TABLE_CATALOG, TABLE_SCHEMA and GRANTED_ON columns of a privilege grant; throws
// Error("Unable to build cual for: ...") for a kind other than TABLE, VIEW, SCHEMA and DATABASE.
std::string cual_text_for_grant(std::string_view cual_account, std::string_view name,
                                std::string_view database, std::string_view schema,
                                std::string_view granted_on);
// The names of a chain of SQL identifiers as the platform prints it ("dot.db"."my ""sch"""."T"
// or SALES.PUBLIC): parts are separated by dots outside double quotes; a quoted part keeps its
// case and stands for its text with each doubled double quote made one; an unquoted part is
// upper-cased. An unterminated quote runs to the end of the text.
std::vector<std::string> identifier_chain_names(std::string_view chain);

// From a dotted name of future-grant output (trailing dots already removed), read as an
// identifier chain.
std::string cual_text_for_dotted_name(std::string_view cual_account, std::string_view name,
                                      std::string_view asset_type);

// The same cuals as `Cual`s.
core::model::cual::Cual cual_for_database(std::string_view cual_account,
                                          const SnowflakeDatabase& database);
core::model::cual::Cual cual_for_schema(std::string_view cual_account,
                                        const SnowflakeSchema& schema);
core::model::cual::Cual cual_for_object(std::string_view cual_account,
                                        const SnowflakeObject& object);
core::model::cual::Cual cual_for_grant(std::string_view cual_account, std::string_view name,
                                       std::string_view database, std::string_view schema,
                                       std::string_view granted_on);
core::model::cual::Cual cual_for_dotted_name(std::string_view cual_account, std::string_view name,
                                             std::string_view asset_type);

enum class GrantTargetKind { Table, View, Schema, Database };
std::string_view grant_target_keyword(GrantTargetKind kind);

// The object named in a GRANT or REVOKE statement.
struct GrantTarget {
  GrantTargetKind kind = GrantTargetKind::Table;
  // Every cual path segment as a quoted SQL identifier, joined by ".".
  std::string name;

  // From the percent-decoded path segments and the asset type of a Snowflake cual. Throws
  // Error("illegal snowflake asset type: ...") for an unknown type.
  static GrantTarget from_cual(const std::vector<std::string>& decoded_segments,
                               std::string_view asset_type);
  // From a Snowflake cual of one of the connector's own assets.
  static GrantTarget from_cual(const core::model::cual::Cual& cual);
  bool operator==(const GrantTarget&) const = default;
};

// A database, schema, table or view that effective permissions are computed for.
struct SnowflakeAsset {
  std::variant<SnowflakeObject, SnowflakeSchema, SnowflakeDatabase> value;
  // The dotted full name, built from the names as listed, without quoting.
  std::string full_name() const;
};

}  // namespace corbel::snowflake::model
