/*
 * Reads and writes the JSON values that need more than a plain field table: cuals, tagged origins,
 * and users whose site role may be unfamiliar. The codec and the origin functions delegate to
 * shared helpers, while the two readers at the end pass callbacks that take over individual
 * fields.
 */
#include "tableau/model/record_json.hpp"

#include <algorithm>

#include "common/error.hpp"
#include "core/model/cual_json.hpp"

namespace corbel::tableau::model {

using fields::json::Reader;
using fields::json::Value;

void CualCodec::read(const Reader& reader, const Value& value, core::model::cual::Cual& out) const {
  out = read_cual(reader, value);
}

nlohmann::ordered_json CualCodec::write(const core::model::cual::Cual& cual) const {
  nlohmann::ordered_json out;
  core::model::cual::to_json(out, cual);
  return out;
}

void read_json_value(const Reader& reader, const Value& value, SourceOrigin& out) {
  fields::json::read_tagged_value(reader, value, kOriginCodec, out.origin);
}

nlohmann::ordered_json write_json_value(const SourceOrigin& origin) {
  return fields::json::write_field_value(origin.origin, kOriginCodec);
}

core::model::cual::Cual read_cual(const Reader& r, const Value& v) {
  static constexpr std::array<fields::json::FieldSpec, 1> kFields = {{{"uri"}}};
  core::model::cual::Cual cual;
  // The table has a single field, so the callback ignores the index it is given.
  fields::json::read_struct(
      r, v, {.expecting = "struct Cual", .fields = kFields}, [&](std::size_t, const Value& f) {
        if (!f.is_string()) r.invalid_type(f, "a string representing an URL");
        try {
          cual = core::model::cual::Cual(f.text);
        } catch (const std::exception& e) {
          // The parser's reason is the cause under "creating cual from uri".
          r.fail(fields::invalid_value(fields::json::describe(f), direct_cause_text(e)), f.at);
        }
      });
  return cual;
}

User read_user_allowing_unknown_role(const Reader& r, const Value& v,
                                     std::optional<std::string>* unknown_role) {
  // The position is derived from the member pointer, so reordering User's field table cannot make
  // the callback intercept the wrong field.
  static constexpr std::size_t kRole = fields::index_of(fields::table_of<User>, &User::site_role);
  User u;
  fields::json::read_record(r, v, u, [&](std::size_t i, const Value& f) {
    // Returning false leaves the field to the ordinary reader, so known roles, non-string values
    // and calls with a null unknown_role behave as in a plain read. The output is written only for
    // an unfamiliar name, so a caller should pass it in empty.
    if (i != kRole || unknown_role == nullptr || !f.is_string() ||
        std::find(kSiteRoleNames.begin(), kSiteRoleNames.end(), f.text) != kSiteRoleNames.end()) {
      return false;
    }
    *unknown_role = f.text;
    return true;
  });
  return u;
}

}  // namespace corbel::tableau::model
