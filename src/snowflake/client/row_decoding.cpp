/*
 * Turns the answers of statements into typed records by way of rows of texts. Rows come from
 * read_result_page, which reads the answer's text and keeps the "data" rows out of the JSON value,
 * or from parse_rows when the answer is already JSON; in both a null becomes an empty text.
 * parse_field_names gives the column names, which deserialize_rows pairs with a record's field
 * table before it moves the texts into the members. Rows that parse_rows could not read travel to
 * deserialize_rows as indices in RowFaults, so the row lists of the two must stay aligned.
 */
#include "snowflake/client/row_decoding.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>
#include <type_traits>

#include "common/error.hpp"
#include "common/fields/fields.hpp"
#include "snowflake/events.hpp"
#include "snowflake/model/names.hpp"

// The field tables of the records stand beside the records, where the record reader looks for
// them.
namespace corbel::snowflake::model {

namespace row_columns {

// A name column: the identifier without its quotes.
struct Identifier {
  // The text comes by rvalue because read_column gives it away: the row's cell is not read again
  // afterwards.
  void read(std::string&& text, std::string& out) const {
    out = clean_identifier(std::move(text), false);
  }
};

// A "true" or "false" column.
struct TrueFalse {
  void read(std::string&& text, bool& out) const {
    // The match is exact: "TRUE" fails, and so does a null, which arrives as an empty text. In
    // deserialize_rows such a failure costs the one row, not the answer.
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
// name, for the fetch to skip and count by kind. A TABLE flagged dynamic or Iceberg is such a kind:
// its grants take their own keyword, never TABLE.
void classify_object_kind(SnowflakeObject& object) {
  // other_kind comes in holding the raw kind column. TABLE with is_dynamic "Y" becomes Other with
  // "DYNAMIC TABLE"; if both flags are "Y", dynamic wins; a VIEW stays a View whatever the flags
  // say. This must run once per record: a second run would find the emptied name of a Table and
  // make it Other.
  const bool dynamic = object.is_dynamic == "Y";
  const bool iceberg = object.is_iceberg == "Y";
  // The flags have served their purpose once the two booleans are taken. A flag whose column was
  // absent is empty, not "Y", so the object counts as an ordinary one.
  object.is_dynamic.clear();
  object.is_iceberg.clear();
  if (object.other_kind == "TABLE" && (dynamic || iceberg)) {
    object.kind = ObjectKind::Other;
    object.other_kind = dynamic ? "DYNAMIC TABLE" : "ICEBERG TABLE";
    return;
  }
  if (object.other_kind == "TABLE") {
    object.kind = ObjectKind::Table;
  } else if (object.other_kind == "VIEW") {
    object.kind = ObjectKind::View;
  } else {
    object.kind = ObjectKind::Other;
    return;
  }
  // Reached for Table and View alone, where kind says everything; Other has returned above and
  // keeps its name.
  object.other_kind.clear();
}

}  // namespace row_columns

// The records of result rows: their columns by name, in declaration order.

constexpr auto record_fields(std::type_identity<StandardGrant>) {
  using G = StandardGrant;
  using fields::field;
  // A field's place in this list is its index in ColumnPositions, so the search for columns, the
  // check for missing ones and decode all depend on the same table. The type_identity argument
  // carries no data; it picks the overload for the record type.
  return fields::fields(
      "StandardGrant", field("NAME", &G::NAME), field("TABLE_CATALOG", &G::TABLE_CATALOG),
      field("TABLE_SCHEMA", &G::TABLE_SCHEMA), field("PRIVILEGE", &G::PRIVILEGE),
      field("GRANTED_ON", &G::GRANTED_ON), field("GRANTEE_NAME", &G::GRANTEE_NAME),
      field("GRANTED_TO", &G::GRANTED_TO));
}

constexpr auto record_fields(std::type_identity<RoleGrant>) {
  using G = RoleGrant;
  using fields::field;
  constexpr row_columns::Identifier identifier{};
  // role and grantee_name go through the same codec as SnowflakeRole's name, so a role is spelt
  // alike in both records and can be matched by text.
  return fields::fields("RoleGrant", field("role", &G::role, identifier),
                        field("granted_to", &G::granted_to),
                        field("grantee_name", &G::grantee_name, identifier));
}

constexpr auto record_fields(std::type_identity<FutureGrant>) {
  using G = FutureGrant;
  using fields::field;
  // Without a grant_to column rows still decode and the member keeps its initial value, whereas an
  // answer with rows but no privilege column fails whole.
  return fields::fields("FutureGrant", field("name", &G::name), field("privilege", &G::privilege),
                        field("grant_on", &G::grant_on), field("grantee_name", &G::grantee_name),
                        fields::optional_field("grant_to", &G::grant_to));
}

constexpr auto record_fields(std::type_identity<SnowflakeUser>) {
  using U = SnowflakeUser;
  using fields::field;
  return fields::fields("SnowflakeUser", field("name", &U::name),
                        field("first_name", &U::first_name), field("last_name", &U::last_name),
                        field("email", &U::email), field("login_name", &U::login_name),
                        field("display_name", &U::display_name),
                        field("disabled", &U::disabled, row_columns::TrueFalse{}));
}

constexpr auto record_fields(std::type_identity<SnowflakeRole>) {
  return fields::fields("SnowflakeRole",
                        fields::field("name", &SnowflakeRole::name, row_columns::Identifier{}));
}

constexpr auto record_fields(std::type_identity<SnowflakeDatabase>) {
  // No codec is given, unlike for SnowflakeRole, so the name does not pass through
  // clean_identifier.
  return fields::fields("SnowflakeDatabase", fields::field("name", &SnowflakeDatabase::name));
}

constexpr auto record_fields(std::type_identity<SnowflakeSchema>) {
  return fields::fields("SnowflakeSchema", fields::field("name", &SnowflakeSchema::name),
                        fields::field("database_name", &SnowflakeSchema::database_name));
}

constexpr auto record_fields(std::type_identity<SnowflakeObject>) {
  using O = SnowflakeObject;
  using fields::field;
  // The kind column is read into other_kind, not kind; decode calls classify_object_kind
  // afterwards to settle both. The flags are optional, so answers without these columns still
  // decode.
  return fields::fields("SnowflakeObject", field("name", &O::name),
                        field("schema_name", &O::schema_name),
                        field("database_name", &O::database_name), field("kind", &O::other_kind),
                        fields::optional_field("is_dynamic", &O::is_dynamic),
                        fields::optional_field("is_iceberg", &O::is_iceberg));
}

}  // namespace corbel::snowflake::model

namespace corbel::snowflake::client {

namespace {

// Returns a std::string because the library gives a const char*, which could not be joined to a
// literal with +.
std::string json_type_name(const nlohmann::json& value) { return value.type_name(); }

// The codec's type picks the branch at compile time. For a Names codec the position of the text in
// codec.names is cast to the member's type, so the names must stand in the order of the
// enumerators, counted from 0; a text outside the list throws.
template <class Member, class Codec>
void read_column(std::string&& text, const Codec& codec, Member& out) {
  if constexpr (std::is_same_v<Codec, fields::Plain>) {
    out = std::move(text);
  } else if constexpr (std::is_same_v<Codec, fields::Names>) {
    const std::size_t index = fields::name_index(text, codec.names);
    if (index == std::string_view::npos) throw Error(fields::unknown_variant(text, codec.names));
    out = static_cast<Member>(index);
  } else {
    codec.read(std::move(text), out);
  }
}

// Where each field of T stands in a row of `columns` values: the last of the first `columns` field
// names that is the field's key, or npos.
template <class T>
using ColumnPositions = std::array<std::size_t, fields::infos(fields::table_of<T>).size()>;

// For the names "name", "extra", "email" and 2 columns, name gets 0, extra belongs to no field and
// is passed over, and email stays npos because its column lies beyond the row. When a name occurs
// twice, the later column overwrites the earlier.
template <class T>
ColumnPositions<T> column_positions(const std::vector<std::string>& field_names,
                                    std::size_t columns) {
  static constexpr auto infos = fields::infos(fields::table_of<T>);
  ColumnPositions<T> positions;
  positions.fill(std::string::npos);
  const std::size_t n = std::min(field_names.size(), columns);
  for (std::size_t column = 0; column < n; ++column) {
    const std::size_t i = fields::field_index(infos, field_names[column]);
    if (i != std::string_view::npos) positions[i] = column;
  }
  return positions;
}

// The first required field of T that no column gives, or npos.
template <class T>
std::size_t first_unpaired(const ColumnPositions<T>& positions) {
  return fields::first_missing(fields::infos(fields::table_of<T>),
                               [&](std::size_t i) { return positions[i] != std::string::npos; });
}

// Moves the texts out of the row, so a row can be decoded once. The positions must have been made
// for no more columns than the row has, or the access would run past its end. A column belongs to
// at most one field, so no text is moved twice.
template <class T>
T decode(const ColumnPositions<T>& positions, std::vector<std::string>& row) {
  static constexpr const auto& table = fields::table_of<T>;
  static constexpr auto infos = fields::infos(table);
  T record{};
  for (std::size_t i = 0; i < infos.size(); ++i) {
    // A field without a column keeps its value from T{}; whether that is allowed is settled after
    // the loop.
    if (positions[i] == std::string::npos) continue;
    // The index is known only at run time while the members differ in type, so visit_field calls
    // the generic lambda with the field that the index selects.
    fields::visit_field(table, i, [&](const auto& f) {
      read_column(std::move(row[positions[i]]), f.codec, record.*f.member);
    });
  }
  // Checked after the values, so a row with both a bad value and a missing field reports the bad
  // value.
  const std::size_t missing = first_unpaired<T>(positions);
  if (missing != std::string_view::npos) throw Error(fields::missing_field(infos[missing].name));
  if constexpr (std::is_same_v<T, model::SnowflakeObject>) {
    model::row_columns::classify_object_kind(record);
  }
  return record;
}

// Builds a JSON value from parser events as the library's own reader does, except that the rows of
// the top-level "data" list are kept apart as texts. Gives up (returns false) on anything else in
// "data", so that the caller can read the answer the ordinary way and report what is wrong.
class ResultPageBuilder {
 public:
  using json = nlohmann::json;

  // Inside a row a null becomes an empty text, as in parse_rows, and can no longer be told from an
  // empty string. For "data": null the mode is DataNext, so put refuses it.
  bool null() {
    if (mode_ == Mode::Row) {
      row_.emplace_back();
      return true;
    }
    return put(nullptr);
  }
  // put returns a pointer that converts to bool: null, its answer outside Mode::Value, stops the
  // parser. A number or boolean inside a row is refused this way.
  bool boolean(bool value) { return put(value); }
  bool number_integer(json::number_integer_t value) { return put(value); }
  bool number_unsigned(json::number_unsigned_t value) { return put(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return put(value); }
  bool string(json::string_t& value) {
    if (mode_ == Mode::Row) {
      row_.emplace_back(value);
      return true;
    }
    return put(value);
  }
  bool binary(json::binary_t& value) { return put(json::binary(value)); }
  bool start_object(std::size_t) {
    // The empty object is placed in its parent first and its address pushed, so the members that
    // follow are written straight into place.
    json* added = put(json::object());
    if (added == nullptr) return false;
    stack_.push_back(added);
    return true;
  }
  bool key(json::string_t& name) {
    // A depth of 1 means the outermost object: in {"meta":{"data":[]}} the inner key is met at
    // depth 2 and is an ordinary member. The top-level list never enters page_.value, and a second
    // top-level "data" is refused.
    if (stack_.size() == 1 && name == "data") {
      if (seen_data_) return false;
      seen_data_ = true;
      mode_ = Mode::DataNext;
      return true;
    }
    // Creates the member, or finds it again for a repeated key, whose later value then overwrites
    // the earlier one.
    member_ = &(*stack_.back())[name];
    return true;
  }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    // For {"data":[["a",null],["b","c"]]} the mode goes from DataNext to Data at the first bracket
    // and to Row at the second; each closing bracket takes it one step back. A third level, an
    // array inside a row, is refused.
    switch (mode_) {
      case Mode::DataNext:
        mode_ = Mode::Data;
        return true;
      case Mode::Data:
        mode_ = Mode::Row;
        row_.reserve(width_);
        return true;
      case Mode::Row:
        return false;
      case Mode::Value:
        break;
    }
    json* added = put(json::array());
    if (added == nullptr) return false;
    stack_.push_back(added);
    return true;
  }
  bool end_array() {
    // The data list and its rows were never pushed on stack_, so these two cases must return
    // before the pop below, which would otherwise remove the enclosing object.
    if (mode_ == Mode::Row) {
      width_ = row_.size();
      page_.rows.push_back(std::move(row_));
      // A moved-from vector has no promised content, so row_ is set to empty before the next row
      // is collected.
      row_ = {};
      mode_ = Mode::Data;
      return true;
    }
    if (mode_ == Mode::Data) {
      mode_ = Mode::Value;
      return true;
    }
    stack_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    // Returning false instead of throwing makes sax_parse report failure, which read_result_page
    // turns into an empty result.
    return false;
  }

  // The page, once the whole text was read with a "data" list of rows.
  std::optional<ResultPage> take() {
    // An answer without a top-level "data" also gives nothing, even if it is valid JSON. The page
    // is moved out, so this is to be called once, after parsing.
    if (!seen_data_ || mode_ != Mode::Value) return std::nullopt;
    return std::move(page_);
  }

 private:
  // Where the next value goes: into the JSON value, or it is the data list, one of its rows or a
  // text of a row.
  enum class Mode { Value, DataNext, Data, Row };

  // Stores the value as the root, as the next element of the open array or in the member that key
  // prepared, and returns its address so that a container can be pushed on stack_. Null means that
  // the value stands where a row or a text was expected.
  template <class V>
  json* put(V&& value) {
    if (mode_ != Mode::Value) return nullptr;
    if (stack_.empty()) {
      page_.value = json(std::forward<V>(value));
      return &page_.value;
    }
    json& top = *stack_.back();
    if (top.is_array()) {
      top.emplace_back(std::forward<V>(value));
      return &top.back();
    }
    *member_ = json(std::forward<V>(value));
    return member_;
  }

  ResultPage page_;
  // The open containers, outermost first, as pointers into page_.value. They stay valid because
  // only the innermost one grows: an array gets its next element, which may move its storage,
  // after the child before it has been closed and popped. The builder must therefore not be copied
  // or moved while parsing.
  std::vector<json*> stack_;
  json* member_ = nullptr;
  Mode mode_ = Mode::Value;
  bool seen_data_ = false;
  std::vector<std::string> row_;
  // The width of the previous row, used to reserve space for the next; rows of differing widths
  // are still accepted.
  std::size_t width_ = 0;
};

}  // namespace

// The result has one name per column, in order. A column without a name gets an empty one instead
// of being dropped, since later columns would otherwise shift: [{"name":"A"},{},["B"]] gives "A",
// "", "B". An entry of any other shape fails the whole list.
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

// Without faults the first unreadable row throws. With faults it is noted and an empty row takes
// its place, so that later rows keep their index.
std::vector<std::vector<std::string>> parse_rows(const nlohmann::json& data, RowFaults* faults,
                                                 std::size_t first) {
  if (!data.is_array()) {
    throw Error("invalid type: " + json_type_name(data) + ", expected a sequence");
  }
  std::vector<std::vector<std::string>> rows;
  rows.reserve(data.size());
  for (const auto& row : data) {
    std::vector<std::string> values;
    std::string fault;
    if (!row.is_array()) {
      fault = "invalid type: " + json_type_name(row) + ", expected a sequence";
    } else {
      values.reserve(row.size());
      for (const auto& value : row) {
        if (value.is_string()) {
          values.push_back(value.get<std::string>());
        } else if (value.is_null()) {
          values.emplace_back();
        } else {
          fault = "invalid type: " + json_type_name(value) + ", expected a string or null";
          break;
        }
      }
    }
    if (!fault.empty()) {
      if (faults == nullptr) throw Error(fault);
      // first_error is kept from the first bad row, also over several calls that share the same
      // faults.
      if (faults->places.empty()) faults->first_error = fault;
      // rows.size() is the index of this row within data, and first shifts it to its place in the
      // whole result: with first 1000, a bad third row is noted as 1002.
      faults->places.push_back(first + rows.size());
      // The texts read before the bad value are dropped, so that no half-read row is handed on.
      values.clear();
    }
    rows.push_back(std::move(values));
  }
  return rows;
}

std::optional<ResultPage> read_result_page(std::string_view body) {
  ResultPageBuilder builder;
  // Refused texts come back as nothing; the reader's exceptions are only for such texts.
  try {
    // An empty result means that this quick way does not apply, not that the answer is bad: a
    // number in a row ends here too, and parse_rows can then name the fault.
    if (!nlohmann::json::sax_parse(body, &builder)) return std::nullopt;
  } catch (const nlohmann::json::exception&) {
    return std::nullopt;
  }
  return builder.take();
}

template <class T>
std::vector<T> deserialize_rows(const std::vector<std::string>& field_names,
                                const std::string& statement,
                                std::vector<std::vector<std::string>>&& rows,
                                diagnostics::Sink& sink, const RowFaults& faults) {
  // Computed once for rows of full width, which is the usual case; the loop makes new positions
  // for a shorter row.
  const auto positions = column_positions<T>(field_names, field_names.size());
  // Columns that an answer with rows does not have fail it whole: none of its rows could be read.
  static constexpr auto infos = fields::infos(fields::table_of<T>);
  const std::size_t missing = first_unpaired<T>(positions);
  // An answer without rows passes even if columns are missing, and gives an empty list.
  if (missing != std::string_view::npos && !rows.empty()) {
    events::emit(sink, events::AnswerUndecodable{.part = events::AnswerUndecodable::Part::Records,
                                                 .statement = statement,
                                                 .error = {}});
    // Thrown and caught on the spot so that there is a current exception for throw_with_nested to
    // attach.
    try {
      throw Error(fields::missing_field(infos[missing].name));
    } catch (const Error&) {
      std::throw_with_nested(Error("couldn't deserialize"));
    }
  }
  std::vector<T> records;
  records.reserve(rows.size());
  // A row that does not read is left out; the answer's such rows are said once.
  events::UnreadRowsSkipped unread{.statement = statement, .count = 0, .example = 0, .error = {}};
  // Walks along with the loop, so faults.places must be in ascending order, as parse_rows leaves
  // it; an index out of order would never be met and its empty row would be decoded.
  auto fault = faults.places.begin();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto& row = rows[i];
    if (fault != faults.places.end() && *fault == i) {
      ++fault;
      if (unread.count++ == 0) {
        // The example counts from 1, so index 0 is reported as row 1. It is set for the first
        // skipped row, whether that row was faulty from the start or fails in decode below.
        unread.example = i + 1;
        unread.error = faults.first_error;
      }
      continue;
    }
    try {
      // Surplus values of a longer row are ignored. In a shorter row the columns past its end
      // count as absent: with 3 names and 2 values, the row fails if the third field is required
      // and decodes if it is optional.
      records.push_back(row.size() >= field_names.size()
                            ? decode<T>(positions, row)
                            : decode<T>(column_positions<T>(field_names, row.size()), row));
    } catch (const Error& error) {
      if (unread.count++ == 0) {
        unread.example = i + 1;
        unread.error = error_text(error);
      }
    }
  }
  // One event covers the whole answer, with the number of skipped rows and the first as example.
  if (unread.count > 0) events::emit(sink, std::move(unread));
  return records;
}

// The strict counterpart for a single row: an unreadable value or a missing required column throws
// instead of being skipped. The row is taken by value because decode moves its texts out.
template <class T>
T deserialize_row(const std::vector<std::string>& field_names, const std::string&,
                  std::vector<std::string> row) {
  try {
    return decode<T>(column_positions<T>(field_names, std::min(field_names.size(), row.size())),
                     row);
  } catch (const Error&) {
    std::throw_with_nested(Error("couldn't deserialize"));
  }
}

// The template bodies are defined in this source file, so other sources can link only to the
// record types instantiated here. A new record type needs a field table above, a line here and,
// for single rows, one in the list below.
template std::vector<model::StandardGrant> deserialize_rows<model::StandardGrant>(
    const std::vector<std::string>&, const std::string&, std::vector<std::vector<std::string>>&&,
    diagnostics::Sink&, const RowFaults&);
template std::vector<model::RoleGrant> deserialize_rows<model::RoleGrant>(
    const std::vector<std::string>&, const std::string&, std::vector<std::vector<std::string>>&&,
    diagnostics::Sink&, const RowFaults&);
template std::vector<model::FutureGrant> deserialize_rows<model::FutureGrant>(
    const std::vector<std::string>&, const std::string&, std::vector<std::vector<std::string>>&&,
    diagnostics::Sink&, const RowFaults&);
template std::vector<model::SnowflakeUser> deserialize_rows<model::SnowflakeUser>(
    const std::vector<std::string>&, const std::string&, std::vector<std::vector<std::string>>&&,
    diagnostics::Sink&, const RowFaults&);
template std::vector<model::SnowflakeRole> deserialize_rows<model::SnowflakeRole>(
    const std::vector<std::string>&, const std::string&, std::vector<std::vector<std::string>>&&,
    diagnostics::Sink&, const RowFaults&);
template std::vector<model::SnowflakeDatabase> deserialize_rows<model::SnowflakeDatabase>(
    const std::vector<std::string>&, const std::string&, std::vector<std::vector<std::string>>&&,
    diagnostics::Sink&, const RowFaults&);
template std::vector<model::SnowflakeSchema> deserialize_rows<model::SnowflakeSchema>(
    const std::vector<std::string>&, const std::string&, std::vector<std::vector<std::string>>&&,
    diagnostics::Sink&, const RowFaults&);
template std::vector<model::SnowflakeObject> deserialize_rows<model::SnowflakeObject>(
    const std::vector<std::string>&, const std::string&, std::vector<std::vector<std::string>>&&,
    diagnostics::Sink&, const RowFaults&);

// These are separate from the list above because deserialize_rows does not call deserialize_row,
// so instantiating one does not bring in the other.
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
