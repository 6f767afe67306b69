#pragma once
// Records of the REST API's answers: references by id, groups, projects, permission entries, the
// paging block, and the items of the data source, flow, metric, view and lens lists. Each is read
// from an already parsed JSON value (keys exact, unknown keys skipped, or an array of the field
// values in order) and never written; errors are corbel::Error with the reader's texts, without
// positions.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "tableau/env/site_records.hpp"
#include "tableau/json/record_reader.hpp"

namespace corbel::tableau::answers {

struct IdField {
  std::string id{};
  bool operator==(const IdField&) const = default;
};

struct GroupInfo {
  std::string name{};
  std::string id{};
  bool operator==(const GroupInfo&) const = default;
};

struct ProjectInfo {
  std::string name{};
  std::string id{};
  IdField owner{};
  std::optional<std::string> parent_project_id{};
  std::optional<std::string> controlling_permissions_project_id{};
  std::string updated_at{};
  ContentPermissions content_permissions = ContentPermissions::ManagedByOwner;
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

// An item of the data source list, and of the flow list, which has the same shape.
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

IdField read_id_field(const nlohmann::json& value);
IdField read_id_field(const json_tree::Reader& reader, const json_tree::Value& value);
GroupInfo read_group_info(const nlohmann::json& value);
ProjectInfo read_project_info(const nlohmann::json& value);
// The same, except that a "contentPermissions" outside the known names leaves
// `*unknown_value` set to that text (and the returned value meaningless) instead of failing.
ProjectInfo read_project_info_allowing_unknown(const nlohmann::json& value,
                                               std::optional<std::string>* unknown_value);
SerializedPermission read_serialized_permission(const nlohmann::json& value);
PaginationInfo read_pagination_info(const nlohmann::json& value);
DatasourceAssetInfo read_datasource_info(const nlohmann::json& value);
MetricAssetInfo read_metric_info(const nlohmann::json& value);
ViewAssetInfo read_view_info(const nlohmann::json& value);
LensAssetInfo read_lens_info(const nlohmann::json& value);

// The one-line diagnostic form: SerializedPermission { group: None, user: Some(IdField { id:
// "u1" }), capabilities: ... }.
std::string debug_text(const SerializedPermission& permission);

}  // namespace corbel::tableau::answers
