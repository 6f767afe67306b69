#pragma once
// Records of the REST API's answers: references by id, groups, projects, permission entries, the
// paging block, and the items of the data source, flow, metric, view and lens lists. Each is read
// from an already parsed JSON value (keys exact, unknown keys skipped, or an array of the field
// values in order) and never written; errors are corbel::Error with the reader's texts, without
// positions.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/fields/fields.hpp"
#include "common/fields/json_reader.hpp"
#include "tableau/model/record_json.hpp"
#include "tableau/model/site_data.hpp"

namespace corbel::tableau::client {

struct IdField {
  std::string id{};
  bool operator==(const IdField&) const = default;
};

constexpr auto record_fields(std::type_identity<IdField>) {
  return fields::fields("struct IdField", fields::field("id", &IdField::id));
}

struct GroupInfo {
  std::string name{};
  std::string id{};
  bool operator==(const GroupInfo&) const = default;
};

// A project without "owner", "updatedAt" or "contentPermissions" (real answers leave them out)
// gets an empty owner id, an empty time and ManagedByOwner, Tableau's default.
struct ProjectInfo {
  std::string name{};
  std::string id{};
  IdField owner{};
  std::optional<std::string> parent_project_id{};
  std::optional<std::string> controlling_permissions_project_id{};
  std::string updated_at{};
  model::ContentPermissions content_permissions = model::ContentPermissions::ManagedByOwner;
  bool operator==(const ProjectInfo&) const = default;
};

struct Capability {
  std::string name{};
  std::string mode{};
  bool operator==(const Capability&) const = default;
};

struct CapabilityList {
  std::vector<Capability> capability{};
  bool operator==(const CapabilityList&) const = default;
};

// One grantee's capabilities in a permission answer; "group" and "user" may both be absent.
struct SerializedPermission {
  std::optional<IdField> group{};
  std::optional<IdField> user{};
  CapabilityList capabilities{};
  bool operator==(const SerializedPermission&) const = default;
};

// The paging block; both numbers stay texts here.
struct PaginationInfo {
  std::string page_size{};
  std::string total_available{};
  bool operator==(const PaginationInfo&) const = default;
};

// An item of the data source list, and of the flow list, which has the same shape. An item
// without an owner or a project gets an empty id there.
struct DatasourceAssetInfo {
  std::string name{};
  std::string id{};
  std::string updated_at{};
  IdField owner{};
  IdField project{};
  bool operator==(const DatasourceAssetInfo&) const = default;
};

struct MetricAssetInfo {
  std::string name{};
  std::string id{};
  std::string updated_at{};
  IdField owner{};
  IdField project{};
  IdField underlying_view{};
  bool suspended = false;
  bool operator==(const MetricAssetInfo&) const = default;
};

struct ViewAssetInfo {
  std::string name{};
  std::string id{};
  IdField owner{};
  // An item without "project" gets an empty id.
  IdField project{};
  IdField workbook{};
  std::string updated_at{};
  bool operator==(const ViewAssetInfo&) const = default;
};

// An item of the unversioned lens list: flat snake_case keys with plain ids.
struct LensAssetInfo {
  std::string name{};
  std::string id{};
  std::string datasource_id{};
  std::string owner_id{};
  std::string project_id{};
  bool operator==(const LensAssetInfo&) const = default;
};

constexpr auto record_fields(std::type_identity<GroupInfo>) {
  return fields::fields("struct GroupInfo", fields::field("name", &GroupInfo::name),
                        fields::field("id", &GroupInfo::id));
}

constexpr auto record_fields(std::type_identity<ProjectInfo>) {
  using P = ProjectInfo;
  return fields::fields("struct ProjectInfo", fields::field("name", &P::name),
                        fields::field("id", &P::id),
                        fields::optional_field("owner", &P::owner, model::UnsetValueCodec{}),
                        fields::optional_field("parentProjectId", &P::parent_project_id),
                        fields::optional_field("controllingPermissionsProjectId",
                                               &P::controlling_permissions_project_id),
                        fields::optional_field("updatedAt", &P::updated_at),
                        fields::optional_field("contentPermissions", &P::content_permissions,
                                               model::kContentPermissionsCodec));
}

constexpr auto record_fields(std::type_identity<Capability>) {
  return fields::fields("struct Capability", fields::field("name", &Capability::name),
                        fields::field("mode", &Capability::mode));
}

constexpr auto record_fields(std::type_identity<CapabilityList>) {
  return fields::fields("struct Capabilities",
                        fields::field("capability", &CapabilityList::capability));
}

constexpr auto record_fields(std::type_identity<SerializedPermission>) {
  using P = SerializedPermission;
  return fields::fields("struct SerializedPermission", fields::optional_field("group", &P::group),
                        fields::optional_field("user", &P::user),
                        fields::field("capabilities", &P::capabilities));
}

constexpr auto record_fields(std::type_identity<PaginationInfo>) {
  return fields::fields("struct PaginationInfo",
                        fields::field("pageSize", &PaginationInfo::page_size),
                        fields::field("totalAvailable", &PaginationInfo::total_available));
}

// The data source, flow, metric, view and lens lists all call their items "struct AssetInfo".
constexpr auto record_fields(std::type_identity<DatasourceAssetInfo>) {
  using A = DatasourceAssetInfo;
  return fields::fields("struct AssetInfo", fields::field("name", &A::name),
                        fields::field("id", &A::id), fields::field("updatedAt", &A::updated_at),
                        fields::optional_field("owner", &A::owner, model::UnsetValueCodec{}),
                        fields::optional_field("project", &A::project, model::UnsetValueCodec{}));
}

constexpr auto record_fields(std::type_identity<MetricAssetInfo>) {
  using A = MetricAssetInfo;
  return fields::fields("struct AssetInfo", fields::field("name", &A::name),
                        fields::field("id", &A::id), fields::field("updatedAt", &A::updated_at),
                        fields::optional_field("owner", &A::owner, model::UnsetValueCodec{}),
                        fields::optional_field("project", &A::project, model::UnsetValueCodec{}),
                        fields::field("underlyingView", &A::underlying_view),
                        fields::field("suspended", &A::suspended));
}

constexpr auto record_fields(std::type_identity<ViewAssetInfo>) {
  using A = ViewAssetInfo;
  return fields::fields(
      "struct AssetInfo", fields::field("name", &A::name), fields::field("id", &A::id),
      fields::optional_field("owner", &A::owner, model::UnsetValueCodec{}),
      fields::optional_field("project", &A::project, model::UnsetValueCodec{}),
      fields::field("workbook", &A::workbook), fields::field("updatedAt", &A::updated_at));
}

constexpr auto record_fields(std::type_identity<LensAssetInfo>) {
  using A = LensAssetInfo;
  return fields::fields(
      "struct AssetInfo", fields::field("name", &A::name), fields::field("id", &A::id),
      fields::field("datasource_id", &A::datasource_id), fields::field("owner_id", &A::owner_id),
      fields::field("project_id", &A::project_id));
}

// Reads one record of an already parsed answer by its field table, without positions.
template <fields::HasFields T>
struct AnswerReader {
  T operator()(const nlohmann::json& value) const {
    return fields::json::read_record<T>(fields::json::Reader(), fields::json::from_json(value));
  }
};

inline constexpr AnswerReader<IdField> read_id_field{};
inline constexpr AnswerReader<GroupInfo> read_group_info{};
// Reads a project record; a "contentPermissions" outside the known names leaves `*unknown_value`
// set to that text (and the returned value meaningless) instead of failing.
ProjectInfo read_project_info_allowing_unknown(const nlohmann::json& value,
                                               std::optional<std::string>* unknown_value);
inline constexpr AnswerReader<SerializedPermission> read_serialized_permission{};
inline constexpr AnswerReader<PaginationInfo> read_pagination_info{};
inline constexpr AnswerReader<DatasourceAssetInfo> read_datasource_info{};
inline constexpr AnswerReader<MetricAssetInfo> read_metric_info{};
inline constexpr AnswerReader<ViewAssetInfo> read_view_info{};
inline constexpr AnswerReader<LensAssetInfo> read_lens_info{};

// The one-line diagnostic form: SerializedPermission { group: None, user: Some(IdField { id:
// "u1" }), capabilities: ... }.
std::string debug_text(const SerializedPermission& permission);

}  // namespace corbel::tableau::client
