#include "tableau/answers/metadata_answers.hpp"

#include <array>

namespace corbel::tableau::answers {
namespace {

using json_tree::FieldSpec;
using json_tree::read_string;
using json_tree::Reader;
using json_tree::spec;
using json_tree::StructSpec;
using json_tree::Value;

std::vector<IdField> read_ids(const Reader& r, const Value& v) {
  return json_tree::read_list<IdField>(r, v,
                                       [&](const Value& item) { return read_id_field(r, item); });
}

LuidField read_luid_field(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 1> kFields = {{{"luid"}}};
  LuidField out;
  json_tree::read_struct(r, v, spec("struct LuidField", kFields),
                         [&](std::size_t, const Value& f) { out.luid = read_string(r, f); });
  return out;
}

EmbeddedSourceHelper read_embedded_source(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 1> kFields = {{{"name"}}};
  EmbeddedSourceHelper out;
  json_tree::read_struct(r, v, spec("struct EmbeddedSourceHelper", kFields),
                         [&](std::size_t, const Value& f) { out.name = read_string(r, f); });
  return out;
}

}  // namespace

WorkbookInfo read_workbook_info(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 7> kFields = {{{"name"},
                                                        {"luid"},
                                                        {"owner"},
                                                        {"projectLuid"},
                                                        {"projectName"},
                                                        {"updatedAt"},
                                                        {"embeddedDatasources"}}};
  const Reader r;
  WorkbookInfo w;
  json_tree::read_struct(r, json_tree::from_json(value), spec("struct WorkbookInfo", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               w.name = read_string(r, f);
                               break;
                             case 1:
                               w.luid = read_string(r, f);
                               break;
                             case 2:
                               w.owner = read_luid_field(r, f);
                               break;
                             case 3:
                               w.project_luid = read_string(r, f);
                               break;
                             case 4:
                               w.project_name = read_string(r, f);
                               break;
                             case 5:
                               w.updated_at = read_string(r, f);
                               break;
                             default:
                               w.embedded_datasources = json_tree::read_list<EmbeddedSourceHelper>(
                                   r, f,
                                   [&](const Value& s) { return read_embedded_source(r, s); });
                           }
                         });
  return w;
}

AssetReferencesResponse read_asset_references(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 4> kFields = {
      {{"name"}, {"luid"}, {"upstreamTables"}, {"downstreamTables", false, true}}};
  const Reader r;
  AssetReferencesResponse a;
  json_tree::read_struct(r, json_tree::from_json(value),
                         spec("struct AssetReferencesResponse", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               a.name = read_string(r, f);
                               break;
                             case 1:
                               a.luid = read_string(r, f);
                               break;
                             case 2:
                               a.upstream_tables = read_ids(r, f);
                               break;
                             default:
                               a.downstream_tables = read_ids(r, f);
                           }
                         });
  return a;
}

DatabaseTablesResponse read_database_table(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 3> kFields = {{{"fullName"}, {"id"}, {"database"}}};
  const Reader r;
  DatabaseTablesResponse t;
  json_tree::read_struct(r, json_tree::from_json(value),
                         spec("struct DatabaseTablesResponse", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               t.full_name = read_string(r, f);
                               break;
                             case 1:
                               t.id = read_string(r, f);
                               break;
                             default:
                               t.database = read_id_field(r, f);
                           }
                         });
  return t;
}

DatabaseServersResponse read_database_server(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 3> kFields = {{{"connectionType"}, {"hostName"}, {"id"}}};
  const Reader r;
  DatabaseServersResponse s;
  json_tree::read_struct(r, json_tree::from_json(value),
                         spec("struct DatabaseServersResponse", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               s.connection_type = read_string(r, f);
                               break;
                             case 1:
                               s.host_name = read_string(r, f);
                               break;
                             default:
                               s.id = read_string(r, f);
                           }
                         });
  return s;
}

DatabaseResponse read_database(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 2> kFields = {{{"id"}, {"name"}}};
  const Reader r;
  DatabaseResponse d;
  json_tree::read_struct(
      r, json_tree::from_json(value), spec("struct DatabaseResponse", kFields),
      [&](std::size_t i, const Value& f) { (i == 0 ? d.id : d.name) = read_string(r, f); });
  return d;
}

}  // namespace corbel::tableau::answers
