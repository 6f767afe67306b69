#include "snowflake/client/row_decoding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "common/record/fields.hpp"
#include "snowflake/log_targets.hpp"
#include "snowflake/model/names.hpp"

// The field tables of the records stand beside the records, where the record reader looks for
// them.
namespace corbel::snowflake::model {

namespace row_columns {

// A name column: the identifier without its quotes.
struct Identifier {
  void read(std::string&& text, std::string& out) const {
    out = clean_identifier(std::move(text), false);
  }
};

// A "true" or "false" column.
struct TrueFalse {
  void read(std::string&& text, bool& out) const {
    if (text == "true") {
      out = true;
    } else if (text == "false") {
      out = false;
    } else {
      throw Error("unknown value for disabled field");
    }
  }
};

// The kind column of SHOW OBJECTS: TABLE and VIEW are the graph's kinds; any other is kept by
// name, for the fetch to skip with a warning.
void classify_object_kind(SnowflakeObject& object) {
  if (object.other_kind == "TABLE") {
    object.kind = ObjectKind::Table;
  } else if (object.other_kind == "VIEW") {
    object.kind = ObjectKind::View;
  } else {
    object.kind = ObjectKind::Other;
    return;
  }
  object.other_kind.clear();
}

}  // namespace row_columns

// The records of result rows: their columns by name, in declaration order.

constexpr auto record_fields(std::type_identity<StandardGrant>) {
  using G = StandardGrant;
  using record::field;
  return record::fields(
      "StandardGrant", field("NAME", &G::NAME), field("TABLE_CATALOG", &G::TABLE_CATALOG),
      field("TABLE_SCHEMA", &G::TABLE_SCHEMA), field("PRIVILEGE", &G::PRIVILEGE),
      field("GRANTED_ON", &G::GRANTED_ON), field("GRANTEE_NAME", &G::GRANTEE_NAME),
      field("GRANTED_TO", &G::GRANTED_TO));
}

constexpr auto record_fields(std::type_identity<RoleGrant>) {
  using G = RoleGrant;
  using record::field;
  constexpr row_columns::Identifier identifier{};
  return record::fields("RoleGrant", field("role", &G::role, identifier),
                        field("granted_to", &G::granted_to),
                        field("grantee_name", &G::grantee_name, identifier));
}

constexpr auto record_fields(std::type_identity<FutureGrant>) {
  using G = FutureGrant;
  using record::field;
  return record::fields("FutureGrant", field("name", &G::name), field("privilege", &G::privilege),
                        field("grant_on", &G::grant_on), field("grantee_name", &G::grantee_name));
}

constexpr auto record_fields(std::type_identity<SnowflakeUser>) {
  using U = SnowflakeUser;
  using record::field;
  return record::fields("SnowflakeUser", field("name", &U::name),
                        field("first_name", &U::first_name), field("last_name", &U::last_name),
                        field("email", &U::email), field("login_name", &U::login_name),
                        field("display_name", &U::display_name),
                        field("disabled", &U::disabled, row_columns::TrueFalse{}));
}

constexpr auto record_fields(std::type_identity<SnowflakeRole>) {
  return record::fields("SnowflakeRole",
                        record::field("name", &SnowflakeRole::name, row_columns::Identifier{}));
}

constexpr auto record_fields(std::type_identity<SnowflakeDatabase>) {
  return record::fields("SnowflakeDatabase", record::field("name", &SnowflakeDatabase::name));
}

constexpr auto record_fields(std::type_identity<SnowflakeSchema>) {
  return record::fields("SnowflakeSchema", record::field("name", &SnowflakeSchema::name),
                        record::field("database_name", &SnowflakeSchema::database_name));
}

constexpr auto record_fields(std::type_identity<SnowflakeObject>) {
  using O = SnowflakeObject;
  using record::field;
  return record::fields("SnowflakeObject", field("name", &O::name),
                        field("schema_name", &O::schema_name),
                        field("database_name", &O::database_name), field("kind", &O::other_kind));
}

}  // namespace corbel::snowflake::model

namespace corbel::snowflake::client {

namespace {

std::string json_type_name(const nlohmann::json& value) { return value.type_name(); }

template <class Member, class Codec>
void read_column(std::string&& text, const Codec& codec, Member& out) {
  if constexpr (std::is_same_v<Codec, record::Plain>) {
    out = std::move(text);
  } else if constexpr (std::is_same_v<Codec, record::Names>) {
    const auto found = std::find(codec.names.begin(), codec.names.end(), text);
    if (found == codec.names.end()) throw Error(record::unknown_variant(text, codec.names));
    out = static_cast<Member>(found - codec.names.begin());
  } else {
    codec.read(std::move(text), out);
  }
}

template <class T>
T decode(const std::vector<std::string>& field_names, std::vector<std::string>& row) {
  static constexpr const auto& table = record::table_of<T>;
  static constexpr auto infos = record::infos(table);
  std::unordered_map<std::string, std::string> columns;
  const std::size_t n = std::min(field_names.size(), row.size());
  for (std::size_t i = 0; i < n; ++i) columns[field_names[i]] = std::move(row[i]);
  T record{};
  std::array<bool, infos.size()> set{};
  for (auto& [key, value] : columns) {
    for (std::size_t i = 0; i < infos.size(); ++i) {
      if (key == infos[i].name) {
        record::visit_field(table, i, [&](const auto& f) {
          read_column(std::move(value), f.codec, record.*f.member);
        });
        set[i] = true;
        break;
      }
    }
  }
  for (std::size_t i = 0; i < infos.size(); ++i) {
    if (!set[i]) throw Error(record::missing_field(infos[i].name));
  }
  if constexpr (std::is_same_v<T, model::SnowflakeObject>) {
    model::row_columns::classify_object_kind(record);
  }
  return record;
}

}  // namespace

std::vector<std::string> parse_field_names(const nlohmann::json& row_type) {
  if (!row_type.is_array()) {
    throw Error("invalid type: " + json_type_name(row_type) + ", expected a sequence");
  }
  std::vector<std::string> names;
  names.reserve(row_type.size());
  for (const auto& field : row_type) {
    if (field.is_object()) {
      auto it = field.find("name");
      if (it == field.end()) {
        names.emplace_back();
      } else if (it->is_string()) {
        names.push_back(it->get<std::string>());
      } else {
        throw Error("invalid type: " + json_type_name(*it) + ", expected a string");
      }
    } else if (field.is_array()) {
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
        values.emplace_back();
      } else {
        throw Error("invalid type: " + json_type_name(value) + ", expected a string or null");
      }
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

template <class T>
T deserialize_row(const std::vector<std::string>& field_names, const std::string& statement,
                  std::vector<std::string> row) {
  try {
    return decode<T>(field_names, row);
  } catch (const std::exception&) {
    logging::error(log_targets::kSnowflake,
                   "failed to deserialize final results for query: {} -- error: {}", statement,
                   "couldn't deserialize");
    std::throw_with_nested(Error("couldn't deserialize"));
  }
}

template model::StandardGrant deserialize_row<model::StandardGrant>(const std::vector<std::string>&,
                                                                    const std::string&,
                                                                    std::vector<std::string>);
template model::RoleGrant deserialize_row<model::RoleGrant>(const std::vector<std::string>&,
                                                            const std::string&,
                                                            std::vector<std::string>);
template model::FutureGrant deserialize_row<model::FutureGrant>(const std::vector<std::string>&,
                                                                const std::string&,
                                                                std::vector<std::string>);
template model::SnowflakeUser deserialize_row<model::SnowflakeUser>(const std::vector<std::string>&,
                                                                    const std::string&,
                                                                    std::vector<std::string>);
template model::SnowflakeRole deserialize_row<model::SnowflakeRole>(const std::vector<std::string>&,
                                                                    const std::string&,
                                                                    std::vector<std::string>);
template model::SnowflakeDatabase deserialize_row<model::SnowflakeDatabase>(
    const std::vector<std::string>&, const std::string&, std::vector<std::string>);
template model::SnowflakeSchema deserialize_row<model::SnowflakeSchema>(
    const std::vector<std::string>&, const std::string&, std::vector<std::string>);
template model::SnowflakeObject deserialize_row<model::SnowflakeObject>(
    const std::vector<std::string>&, const std::string&, std::vector<std::string>);

}  // namespace corbel::snowflake::client
