/*
 * Converts Snowflake names between the forms the connector needs: listed names, SQL identifiers
 * and literals, cuals and grant targets. The functions that return a cual wrap the ones that
 * return its text, and those hand a list of names, outermost first, to one shared writer. Dotted
 * names are first split by identifier_chain_names. In the other direction, a cual's decoded path
 * is quoted again to form a grant target. The functions keep no state, so they may be called in
 * any order.
 */
#include "snowflake/model/names.hpp"

#include <fmt/format.h>

#include "common/error.hpp"
#include "common/text/json_quote.hpp"
#include "common/text/unicode_case.hpp"
#include "core/model/doubled_quotes.hpp"
#include "snowflake/account/cual.hpp"

namespace corbel::snowflake::model {

namespace {

// `names` are the objects' names as listed; the shared cual writer quotes and encodes them.
std::string cual_value(std::string_view cual_account, const std::vector<std::string>& names,
                       std::string_view type) {
  // Names must be passed raw, since quoting them beforehand would make the quotes part of the
  // name.
  return snowflake::account::cual_text(cual_account, names, type);
}

}  // namespace

std::string cual_account(std::string_view account) {
  return snowflake::account::cual_host(account);
}

std::string escape_double_quotes(std::string_view name) {
  return core::model::cual::double_quotes(name);
}

// Takes one of three ways by the leading quotes: three or more, one or two, or none. Only a name
// without a leading quote can be turned to upper case, as quoted identifiers keep their case.
std::string clean_identifier(std::string name, bool upper) {
  if (name.size() > 2 && name.starts_with("\"\"\"")) {
    std::string out;
    out.reserve(name.size());
    std::size_t i = 0;
    while (i < name.size()) {
      // Each run of three quotes shrinks to two, and everything else is copied: """a""" becomes
      // ""a"". The scan moves on by three after a match, so no quote is counted twice.
      if (name.compare(i, 3, "\"\"\"") == 0) {
        out += "\"\"";
        i += 3;
      } else {
        out.push_back(name[i++]);
      }
    }
    return out;
  }
  if (name.starts_with('"')) {
    const auto first = name.find_first_not_of('"');
    // A name of nothing but one or two quotes has no text and gives an empty string.
    if (first == std::string::npos) return {};
    const auto last = name.find_last_not_of('"');
    // Strips all quotes at both ends and leaves inner ones alone. For "a" in quotes, first and
    // last are both 1, which gives the one character a.
    return name.substr(first, last - first + 1);
  }
  if (upper) return text::unicode_uppercase(name);
  return name;
}

std::string quote_identifier(std::string_view name) {
  return "\"" + escape_double_quotes(name) + "\"";
}

std::string quote_string_literal(std::string_view text) {
  std::string out = "'";
  for (const char c : text) {
    // Quotes and backslashes are doubled, since Snowflake reads a backslash in a single-quoted
    // literal as an escape: it's becomes 'it''s'.
    if (c == '\'' || c == '\\') out.push_back(c);
    out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

std::string cual_segment(std::string_view name) { return snowflake::account::cual_segment(name); }

std::string TEST_quote_cual_segment(std::string_view segment) {
  return quote_identifier(core::model::cual::decode_cual_segment(segment));
}

std::string cual_text_for_database(std::string_view cual_account,
                                   const SnowflakeDatabase& database) {
  return cual_value(cual_account, {database.name}, "DATABASE");
}

std::string cual_text_for_schema(std::string_view cual_account, const SnowflakeSchema& schema) {
  return cual_value(cual_account, {schema.database_name, schema.name}, "SCHEMA");
}

std::string cual_text_for_object(std::string_view cual_account, const SnowflakeObject& object) {
  return cual_value(cual_account, {object.database_name, object.schema_name, object.name},
                    object.kind == ObjectKind::Table ? "TABLE" : "VIEW");
}

// Which arguments count depends on the kind: a table or view uses all three names, a schema
// ignores `schema`, and a database uses `name` alone, because a grant's name is that of the object
// itself.
std::string cual_text_for_grant(std::string_view cual_account, std::string_view name,
                                std::string_view database, std::string_view schema,
                                std::string_view granted_on) {
  if (granted_on == "TABLE" || granted_on == "VIEW") {
    return cual_value(cual_account, {std::string(database), std::string(schema), std::string(name)},
                      granted_on);
  }
  if (granted_on == "SCHEMA") {
    return cual_value(cual_account, {std::string(database), std::string(name)}, "SCHEMA");
  }
  if (granted_on == "DATABASE") return cual_value(cual_account, {std::string(name)}, "DATABASE");
  // Kinds are compared exactly, so "table" in lower case ends here as well.
  throw Error(fmt::format("Unable to build cual for: db: {}, schema: {}, name: {}, type: {}",
                          database, text::json_quote(schema), name, granted_on));
}

// Splits at dots outside quotes, removes the quotes and turns unquoted parts to upper case, as
// Snowflake does: "dot.db".plain gives dot.db and PLAIN. It never fails: a quote that is not
// closed takes the rest of the text, and empty input gives one empty name.
std::vector<std::string> identifier_chain_names(std::string_view chain) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (true) {
    std::string name;
    if (i < chain.size() && chain[i] == '"') {
      ++i;
      while (i < chain.size()) {
        if (chain[i] == '"') {
          if (i + 1 < chain.size() && chain[i + 1] == '"') {
            name.push_back('"');
            // Steps over both quotes of the pair, so the second is not taken for the closing one.
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        name.push_back(chain[i++]);
      }
      // Text between a closing quote and the next dot belongs to the same part.
      while (i < chain.size() && chain[i] != '.') name.push_back(chain[i++]);
    } else {
      const auto dot = chain.find('.', i);
      const auto end = dot == std::string_view::npos ? chain.size() : dot;
      name = text::unicode_uppercase(chain.substr(i, end - i));
      i = end;
    }
    names.push_back(std::move(name));
    // Tested before the dot is skipped, so a trailing dot leads to one more turn and an empty last
    // name.
    if (i >= chain.size()) break;
    ++i;  // the dot
  }
  return names;
}

// The number of names decides the type: one is a database and two a schema, whatever `asset_type`
// says. It is used only from three names on.
std::string cual_text_for_dotted_name(std::string_view cual_account, std::string_view name,
                                      std::string_view asset_type) {
  std::vector<std::string> names = identifier_chain_names(name);
  if (names.size() == 1) return cual_value(cual_account, names, "DATABASE");
  if (names.size() == 2) return cual_value(cual_account, names, "SCHEMA");
  // Can only shorten here: A.B.C.D is cut to A, B, C.
  names.resize(3);
  return cual_value(cual_account, names, asset_type);
}

// Building the text and the cual are separate steps in this and the functions below, so code that
// needs only the text can stop before the cual is constructed.
core::model::cual::Cual cual_for_database(std::string_view cual_account,
                                          const SnowflakeDatabase& database) {
  return core::model::cual::Cual(cual_text_for_database(cual_account, database));
}

core::model::cual::Cual cual_for_schema(std::string_view cual_account,
                                        const SnowflakeSchema& schema) {
  return core::model::cual::Cual(cual_text_for_schema(cual_account, schema));
}

core::model::cual::Cual cual_for_object(std::string_view cual_account,
                                        const SnowflakeObject& object) {
  return core::model::cual::Cual(cual_text_for_object(cual_account, object));
}

// Throws for a kind that has no cual; policy_from_grant_group catches this and panics.
core::model::cual::Cual cual_for_grant(std::string_view cual_account, std::string_view name,
                                       std::string_view database, std::string_view schema,
                                       std::string_view granted_on) {
  return core::model::cual::Cual(
      cual_text_for_grant(cual_account, name, database, schema, granted_on));
}

core::model::cual::Cual cual_for_dotted_name(std::string_view cual_account, std::string_view name,
                                             std::string_view asset_type) {
  return core::model::cual::Cual(cual_text_for_dotted_name(cual_account, name, asset_type));
}

std::string_view grant_target_keyword(GrantTargetKind kind) {
  switch (kind) {
    case GrantTargetKind::Table:
      return "TABLE";
    case GrantTargetKind::View:
      return "VIEW";
    case GrantTargetKind::Schema:
      return "SCHEMA";
    case GrantTargetKind::Database:
      return "DATABASE";
  }
  // Reached only if `kind` holds a value outside the cases above.
  return "TABLE";
}

// The segments must already be decoded and in order from the database down. Each is quoted on its
// own, so dots and case survive: dot.db and PLAIN become "dot.db"."PLAIN".
GrantTarget GrantTarget::from_cual(const std::vector<std::string>& decoded_segments,
                                   std::string_view asset_type) {
  GrantTarget target;
  if (asset_type == "TABLE") {
    target.kind = GrantTargetKind::Table;
  } else if (asset_type == "VIEW") {
    target.kind = GrantTargetKind::View;
  } else if (asset_type == "SCHEMA") {
    target.kind = GrantTargetKind::Schema;
  } else if (asset_type == "DATABASE") {
    target.kind = GrantTargetKind::Database;
  } else {
    throw Error("illegal snowflake asset type: " + text::json_quote(asset_type));
  }
  for (std::size_t i = 0; i < decoded_segments.size(); ++i) {
    if (i > 0) target.name += ".";
    target.name += quote_identifier(decoded_segments[i]);
  }
  return target;
}

GrantTarget GrantTarget::from_cual(const core::model::cual::Cual& cual) {
  const auto type = cual.asset_type();
  // A cual without an asset type cannot say what kind of object to grant on, so it is refused
  // before its path is read.
  if (!type) throw Error("illegal snowflake asset type: None");
  return from_cual(cual.path(), *type);
}

// Joins the names as they are, without quoting. Names that contain dots can make two assets share
// a full name, so it does not serve as a unique key.
std::string SnowflakeAsset::full_name() const {
  if (const auto* object = std::get_if<SnowflakeObject>(&value)) {
    return object->database_name + "." + object->schema_name + "." + object->name;
  }
  if (const auto* schema = std::get_if<SnowflakeSchema>(&value)) {
    return schema->database_name + "." + schema->name;
  }
  // With the object and schema cases ruled out above, the value is expected to hold a database;
  // std::get throws otherwise.
  return std::get<SnowflakeDatabase>(value).name;
}

}  // namespace corbel::snowflake::model
