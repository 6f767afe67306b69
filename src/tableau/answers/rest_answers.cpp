#include "tableau/answers/rest_answers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "common/text/json_quote.hpp"
#include "tableau/env/record_json.hpp"

namespace corbel::tableau::answers {
namespace {

using json_tree::FieldSpec;
using json_tree::read_string;
using json_tree::Reader;
using json_tree::spec;
using json_tree::StructSpec;
using json_tree::Value;

std::optional<IdField> read_optional_id(const Reader& r, const Value& v) {
  if (v.kind == json_tree::Kind::Null) return std::nullopt;
  return read_id_field(r, v);
}

Capability read_capability(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 2> kFields = {{{"name"}, {"mode"}}};
  Capability c;
  json_tree::read_struct(
      r, v, spec("struct Capability", kFields),
      [&](std::size_t i, const Value& f) { (i == 0 ? c.name : c.mode) = read_string(r, f); });
  return c;
}

CapabilityList read_capability_list(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 1> kFields = {{{"capability"}}};
  CapabilityList list;
  json_tree::read_struct(r, v, spec("struct Capabilities", kFields),
                         [&](std::size_t, const Value& f) {
                           list.capability = json_tree::read_list<Capability>(
                               r, f, [&](const Value& c) { return read_capability(r, c); });
                         });
  return list;
}

ProjectInfo read_project_info_impl(const Value& v, std::optional<std::string>* unknown_value) {
  static constexpr std::array<FieldSpec, 7> kFields = {{{"name"},
                                                        {"id"},
                                                        {"owner"},
                                                        {"parentProjectId", false},
                                                        {"controllingPermissionsProjectId", false},
                                                        {"updatedAt"},
                                                        {"contentPermissions"}}};
  const Reader r;
  ProjectInfo p;
  json_tree::read_struct(
      r, v, spec("struct ProjectInfo", kFields), [&](std::size_t i, const Value& f) {
        switch (i) {
          case 0:
            p.name = read_string(r, f);
            break;
          case 1:
            p.id = read_string(r, f);
            break;
          case 2:
            p.owner = read_id_field(r, f);
            break;
          case 3:
            p.parent_project_id = json_tree::read_optional_string(r, f);
            break;
          case 4:
            p.controlling_permissions_project_id = json_tree::read_optional_string(r, f);
            break;
          case 5:
            p.updated_at = read_string(r, f);
            break;
          default:
            if (unknown_value != nullptr && f.is_string() &&
                std::find(kContentPermissionsNames.begin(), kContentPermissionsNames.end(),
                          f.text) == kContentPermissionsNames.end()) {
              *unknown_value = f.text;
            } else {
              p.content_permissions = env_json::read_content_permissions(r, f);
            }
        }
      });
  return p;
}

std::string debug_id(const std::optional<IdField>& id) {
  return id ? fmt::format("Some(IdField {{ id: {} }})", text::json_quote(id->id)) : "None";
}

}  // namespace

IdField read_id_field(const Reader& r, const Value& v) {
  static constexpr std::array<FieldSpec, 1> kFields = {{{"id"}}};
  IdField out;
  json_tree::read_struct(r, v, spec("struct IdField", kFields),
                         [&](std::size_t, const Value& f) { out.id = read_string(r, f); });
  return out;
}

IdField read_id_field(const nlohmann::json& value) {
  return read_id_field(Reader(), json_tree::from_json(value));
}

GroupInfo read_group_info(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 2> kFields = {{{"name"}, {"id"}}};
  const Reader r;
  GroupInfo g;
  json_tree::read_struct(
      r, json_tree::from_json(value), spec("struct GroupInfo", kFields),
      [&](std::size_t i, const Value& f) { (i == 0 ? g.name : g.id) = read_string(r, f); });
  return g;
}

ProjectInfo read_project_info(const nlohmann::json& value) {
  return read_project_info_impl(json_tree::from_json(value), nullptr);
}

ProjectInfo read_project_info_allowing_unknown(const nlohmann::json& value,
                                               std::optional<std::string>* unknown_value) {
  return read_project_info_impl(json_tree::from_json(value), unknown_value);
}

SerializedPermission read_serialized_permission(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 3> kFields = {
      {{"group", false}, {"user", false}, {"capabilities"}}};
  const Reader r;
  SerializedPermission p;
  json_tree::read_struct(r, json_tree::from_json(value),
                         spec("struct SerializedPermission", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               p.group = read_optional_id(r, f);
                               break;
                             case 1:
                               p.user = read_optional_id(r, f);
                               break;
                             default:
                               p.capabilities = read_capability_list(r, f);
                           }
                         });
  return p;
}

PaginationInfo read_pagination_info(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 2> kFields = {{{"pageSize"}, {"totalAvailable"}}};
  const Reader r;
  PaginationInfo p;
  json_tree::read_struct(r, json_tree::from_json(value), spec("struct PaginationInfo", kFields),
                         [&](std::size_t i, const Value& f) {
                           (i == 0 ? p.page_size : p.total_available) = read_string(r, f);
                         });
  return p;
}

DatasourceAssetInfo read_datasource_info(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 5> kFields = {
      {{"name"}, {"id"}, {"updatedAt"}, {"owner"}, {"project"}}};
  const Reader r;
  DatasourceAssetInfo d;
  json_tree::read_struct(r, json_tree::from_json(value), spec("struct AssetInfo", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               d.name = read_string(r, f);
                               break;
                             case 1:
                               d.id = read_string(r, f);
                               break;
                             case 2:
                               d.updated_at = read_string(r, f);
                               break;
                             case 3:
                               d.owner = read_id_field(r, f);
                               break;
                             default:
                               d.project = read_id_field(r, f);
                           }
                         });
  return d;
}

MetricAssetInfo read_metric_info(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 7> kFields = {
      {{"name"}, {"id"}, {"updatedAt"}, {"owner"}, {"project"}, {"underlyingView"}, {"suspended"}}};
  const Reader r;
  MetricAssetInfo m;
  json_tree::read_struct(r, json_tree::from_json(value), spec("struct AssetInfo", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               m.name = read_string(r, f);
                               break;
                             case 1:
                               m.id = read_string(r, f);
                               break;
                             case 2:
                               m.updated_at = read_string(r, f);
                               break;
                             case 3:
                               m.owner = read_id_field(r, f);
                               break;
                             case 4:
                               m.project = read_id_field(r, f);
                               break;
                             case 5:
                               m.underlying_view = read_id_field(r, f);
                               break;
                             default:
                               m.suspended = json_tree::read_bool(r, f);
                           }
                         });
  return m;
}

ViewAssetInfo read_view_info(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 6> kFields = {
      {{"name"}, {"id"}, {"owner"}, {"project", false}, {"workbook"}, {"updatedAt"}}};
  const Reader r;
  ViewAssetInfo out;
  json_tree::read_struct(r, json_tree::from_json(value), spec("struct AssetInfo", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               out.name = read_string(r, f);
                               break;
                             case 1:
                               out.id = read_string(r, f);
                               break;
                             case 2:
                               out.owner = read_id_field(r, f);
                               break;
                             case 3:
                               out.project = read_id_field(r, f);
                               break;
                             case 4:
                               out.workbook = read_id_field(r, f);
                               break;
                             default:
                               out.updated_at = read_string(r, f);
                           }
                         });
  return out;
}

LensAssetInfo read_lens_info(const nlohmann::json& value) {
  static constexpr std::array<FieldSpec, 5> kFields = {
      {{"name"}, {"id"}, {"datasource_id"}, {"owner_id"}, {"project_id"}}};
  const Reader r;
  LensAssetInfo l;
  json_tree::read_struct(r, json_tree::from_json(value), spec("struct AssetInfo", kFields),
                         [&](std::size_t i, const Value& f) {
                           switch (i) {
                             case 0:
                               l.name = read_string(r, f);
                               break;
                             case 1:
                               l.id = read_string(r, f);
                               break;
                             case 2:
                               l.datasource_id = read_string(r, f);
                               break;
                             case 3:
                               l.owner_id = read_string(r, f);
                               break;
                             default:
                               l.project_id = read_string(r, f);
                           }
                         });
  return l;
}

std::string debug_text(const SerializedPermission& p) {
  std::string caps;
  for (const auto& c : p.capabilities.capability) {
    if (!caps.empty()) caps += ", ";
    caps += fmt::format("Capability {{ name: {}, mode: {} }}", text::json_quote(c.name),
                        text::json_quote(c.mode));
  }
  return fmt::format(
      "SerializedPermission {{ group: {}, user: {}, capabilities: Capabilities {{ capability: "
      "[{}] }} }}",
      debug_id(p.group), debug_id(p.user), caps);
}

}  // namespace corbel::tableau::answers
