/*
 * Turns the JSON of a query result into typed records, in two stages. parse_field_names and
 * parse_rows check the JSON's shape and reduce it to plain strings; deserialize_row then pairs one
 * row's values with the field names and fills a record. Columns are matched by name and not by
 * position, so a query may return them in another order or with extras, but each column a record
 * declares must be present. A RowTraits specialization per record supplies those column names and
 * the conversions, and the explicit instantiations at the end make the template usable from other
 * source files.
 */
#include "snowflake/row_decoding.hpp"

#include <fmt/format.h>

#include <array>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "snowflake/names.hpp"

namespace corbel::snowflake {

namespace {

// Returns a std::string and not the library's C string, so that callers can join it to a literal
// with +.
std::string json_type_name(const nlohmann::json& value) { return value.type_name(); }

// Per record: its column keys in declaration order, and how a column's text sets its field.
template <class T>
struct RowTraits;

// The index passed to assign is a position in columns, so the list and the field pointers must
// keep the same order: index 3 is PRIVILEGE in both. Swapping two entries in one of them would
// still compile and silently fill the wrong fields.
template <>
struct RowTraits<StandardGrant> {
  static constexpr std::array<std::string_view, 6> columns = {
      "NAME", "TABLE_CATALOG", "TABLE_SCHEMA", "PRIVILEGE", "GRANTED_ON", "GRANTEE_NAME"};
  static void assign(StandardGrant& r, std::size_t i, std::string&& v) {
    std::string* fields[] = {&r.NAME,      &r.TABLE_CATALOG, &r.TABLE_SCHEMA,
                             &r.PRIVILEGE, &r.GRANTED_ON,    &r.GRANTEE_NAME};
    *fields[i] = std::move(v);
  }
};

// Both role names pass through clean_identifier, while granted_to is stored as it came. Exactly
// one branch matches a given index, so the value is moved from once.
template <>
struct RowTraits<RoleGrant> {
  static constexpr std::array<std::string_view, 3> columns = {"role", "granted_to", "grantee_name"};
  static void assign(RoleGrant& r, std::size_t i, std::string&& v) {
    if (i == 0) r.role = clean_identifier(std::move(v), false);
    if (i == 1) r.granted_to = std::move(v);
    if (i == 2) r.grantee_name = clean_identifier(std::move(v), false);
  }
};

// All four values are stored unchanged, grantee_name included, unlike the one in RoleGrant.
template <>
struct RowTraits<FutureGrant> {
  static constexpr std::array<std::string_view, 4> columns = {"name", "privilege", "grant_on",
                                                              "grantee_name"};
  static void assign(FutureGrant& r, std::size_t i, std::string&& v) {
    std::string* fields[] = {&r.name, &r.privilege, &r.grant_on, &r.grantee_name};
    *fields[i] = std::move(v);
  }
};

template <>
struct RowTraits<SnowflakeUser> {
  static constexpr std::array<std::string_view, 7> columns = {
      "name", "first_name", "last_name", "email", "login_name", "display_name", "disabled"};
  static void assign(SnowflakeUser& r, std::size_t i, std::string&& v) {
    // The flag is the one column that isn't text, so it is handled before the pointer table, which
    // has just six entries for indexes 0 to 5. Only the exact lowercase words pass; a null, which
    // parse_rows turned into an empty string, is an error here.
    if (i == 6) {
      if (v == "true") {
        r.disabled = true;
      } else if (v == "false") {
        r.disabled = false;
      } else {
        throw Error("unknown value for disabled field");
      }
      return;
    }
    std::string* fields[] = {&r.name,  &r.first_name, &r.last_name,
                             &r.email, &r.login_name, &r.display_name};
    *fields[i] = std::move(v);
  }
};

// With a single column there is nothing to choose between, so the index is left unnamed.
template <>
struct RowTraits<SnowflakeRole> {
  static constexpr std::array<std::string_view, 1> columns = {"name"};
  static void assign(SnowflakeRole& r, std::size_t, std::string&& v) {
    r.name = clean_identifier(std::move(v), false);
  }
};

template <>
struct RowTraits<SnowflakeDatabase> {
  static constexpr std::array<std::string_view, 1> columns = {"name"};
  static void assign(SnowflakeDatabase& r, std::size_t, std::string&& v) { r.name = std::move(v); }
};

template <>
struct RowTraits<SnowflakeSchema> {
  static constexpr std::array<std::string_view, 2> columns = {"name", "database_name"};
  static void assign(SnowflakeSchema& r, std::size_t i, std::string&& v) {
    (i == 0 ? r.name : r.database_name) = std::move(v);
  }
};

template <>
struct RowTraits<SnowflakeObject> {
  static constexpr std::array<std::string_view, 4> columns = {"name", "schema_name",
                                                              "database_name", "kind"};
  static void assign(SnowflakeObject& r, std::size_t i, std::string&& v) {
    // Index 3 has no entry in the pointer table below and must return before reaching it. The
    // match is exact, so any kind other than the two listed fails the whole row.
    if (i == 3) {
      if (v == "TABLE") {
        r.kind = ObjectKind::Table;
      } else if (v == "VIEW") {
        r.kind = ObjectKind::View;
      } else {
        throw Error(fmt::format("unknown variant `{}`, expected `TABLE` or `VIEW`", v));
      }
      return;
    }
    std::string* fields[] = {&r.name, &r.schema_name, &r.database_name};
    *fields[i] = std::move(v);
  }
};

// Fills a record from one row, moving the strings out of `row`. A bad value is reported by assign
// before missing columns are looked for, so a row with both faults reports the bad value.
template <class T>
T decode(const std::vector<std::string>& field_names, std::vector<std::string>& row) {
  using Traits = RowTraits<T>;
  // Keyed by column name; when a name occurs twice, the later value replaces the earlier one.
  std::unordered_map<std::string, std::string> columns;
  // Names and values may differ in number: with 3 names and 2 values just the first two pairs are
  // used, and the third column counts as missing if the record needs it.
  const std::size_t n = std::min(field_names.size(), row.size());
  for (std::size_t i = 0; i < n; ++i) columns[field_names[i]] = std::move(row[i]);
  T record{};
  std::array<bool, Traits::columns.size()> set{};
  for (auto& [key, value] : columns) {
    // A column that matches no declared name falls through this loop and is dropped without an
    // error.
    for (std::size_t i = 0; i < Traits::columns.size(); ++i) {
      if (key == Traits::columns[i]) {
        Traits::assign(record, i, std::move(value));
        set[i] = true;
        break;
      }
    }
  }
  // Tracks presence and not content: a null column arrives as an empty string and passes, while an
  // absent one throws. The first gap in declaration order is the one named.
  for (std::size_t i = 0; i < Traits::columns.size(); ++i) {
    if (!set[i]) throw Error(fmt::format("missing field `{}`", Traits::columns[i]));
  }
  return record;
}

}  // namespace

// Returns one name per entry, in order, because decode pairs names with values by position.
// Skipping an entry would shift every later column.
std::vector<std::string> parse_field_names(const nlohmann::json& row_type) {
  if (!row_type.is_array()) {
    throw Error("invalid type: " + json_type_name(row_type) + ", expected a sequence");
  }
  std::vector<std::string> names;
  names.reserve(row_type.size());
  for (const auto& field : row_type) {
    if (field.is_object()) {
      auto it = field.find("name");
      // An entry without a name still takes its place as an empty string, which matches no
      // record's column and is therefore ignored by decode.
      if (it == field.end()) {
        names.emplace_back();
      } else if (it->is_string()) {
        names.push_back(it->get<std::string>());
      } else {
        throw Error("invalid type: " + json_type_name(*it) + ", expected a string");
      }
    } else if (field.is_array()) {
      // The same entry may come as an array holding just the name: ["role"] reads like {"name":
      // "role"}, and [] like an object without a name.
      if (field.empty()) {
        names.emplace_back();
      } else if (field.size() > 1) {
        throw Error(
            fmt::format("invalid length {}, expected fewer elements in array", field.size()));
      } else if (field[0].is_string()) {
        names.push_back(field[0].get<std::string>());
      } else {
        throw Error("invalid type: " + json_type_name(field[0]) + ", expected a string");
      }
    } else {
      throw Error("invalid type: " + json_type_name(field) + ", expected struct SnowflakeField");
    }
  }
  return names;
}

// Every value must be a string or null; numbers and booleans are refused, not converted. Row
// lengths aren't compared with the field names here, since decode copes with a difference.
std::vector<std::vector<std::string>> parse_rows(const nlohmann::json& data) {
  if (!data.is_array()) {
    throw Error("invalid type: " + json_type_name(data) + ", expected a sequence");
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(data.size());
  for (const auto& row : data) {
    if (!row.is_array()) {
      throw Error("invalid type: " + json_type_name(row) + ", expected a sequence");
    }
    std::vector<std::string> values;
    values.reserve(row.size());
    for (const auto& value : row) {
      if (value.is_string()) {
        values.push_back(value.get<std::string>());
      } else if (value.is_null()) {
        // From here on a null can't be told from an empty string.
        values.emplace_back();
      } else {
        throw Error("invalid type: " + json_type_name(value) + ", expected a string or null");
      }
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

// Takes the row by value because decode empties its strings; a caller that is done with a row can
// move it in.
template <class T>
T deserialize_row(const std::vector<std::string>& field_names, const std::string& statement,
                  std::vector<std::string> row) {
  try {
    return decode<T>(field_names, row);
  } catch (const std::exception&) {
    // The log names the statement with a fixed text. The specific cause, such as a missing field,
    // travels in the nested exception.
    logging::error("corbel_snowflake",
                   "failed to deserialize final results for query: {} -- error: {}", statement,
                   "couldn't deserialize");
    std::throw_with_nested(Error("couldn't deserialize"));
  }
}

// The template's body is visible in this source file alone, so each record type needs its own
// instantiation. A new record takes a RowTraits specialization, without which decode doesn't
// compile, and a line here, without which callers fail to link.
template StandardGrant deserialize_row<StandardGrant>(const std::vector<std::string>&,
                                                      const std::string&, std::vector<std::string>);
template RoleGrant deserialize_row<RoleGrant>(const std::vector<std::string>&, const std::string&,
                                              std::vector<std::string>);
template FutureGrant deserialize_row<FutureGrant>(const std::vector<std::string>&,
                                                  const std::string&, std::vector<std::string>);
template SnowflakeUser deserialize_row<SnowflakeUser>(const std::vector<std::string>&,
                                                      const std::string&, std::vector<std::string>);
template SnowflakeRole deserialize_row<SnowflakeRole>(const std::vector<std::string>&,
                                                      const std::string&, std::vector<std::string>);
template SnowflakeDatabase deserialize_row<SnowflakeDatabase>(const std::vector<std::string>&,
                                                              const std::string&,
                                                              std::vector<std::string>);
template SnowflakeSchema deserialize_row<SnowflakeSchema>(const std::vector<std::string>&,
                                                          const std::string&,
                                                          std::vector<std::string>);
template SnowflakeObject deserialize_row<SnowflakeObject>(const std::vector<std::string>&,
                                                          const std::string&,
                                                          std::vector<std::string>);

}  // namespace corbel::snowflake
