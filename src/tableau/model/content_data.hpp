#pragma once
// The environment's content data: one struct per kind of content (workbooks, views, metrics,
// flows, data sources, lenses; what else differs between kinds is in kind_table.hpp), and the
// lineage origins they carry.

#include <compare>
#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "core/model/cual.hpp"
#include "tableau/model/asset_type.hpp"
#include "tableau/model/site_data.hpp"

namespace corbel::tableau::model {

// An origin outside Tableau, named by its cual (a database table, for example).
struct OtherOrigin {
  core::model::cual::Cual cual{};
  bool operator==(const OtherOrigin&) const = default;
  auto operator<=>(const OtherOrigin&) const = default;
};

// A Tableau asset named by kind and id.
struct TableauOrigin {
  TableauAssetType asset_type = TableauAssetType::Project;
  std::string id{};
  bool operator==(const TableauOrigin&) const = default;
  auto operator<=>(const TableauOrigin&) const = default;
};

// A place content takes data from or gives data to.
struct SourceOrigin {
  using Other = OtherOrigin;
  using Tableau = TableauOrigin;
  std::variant<Other, Tableau> origin{};

  // Equal when the same variant with equal cual texts, or equal kinds and ids.
  bool operator==(const SourceOrigin&) const = default;
  auto operator<=>(const SourceOrigin&) const = default;
};

// A set of origins; written in its order, which is the origins' order.
using SourceOrigins = std::set<SourceOrigin>;

struct Workbook {
  std::string id{};
  std::string name{};
  std::string owner_id{};
  // Empty for a workbook in a personal space.
  std::string project_id{};
  bool has_embedded_sources = false;
  SourceOrigins sources{};
  std::string updated_at{};
  std::vector<Permission> permissions{};
  bool operator==(const Workbook&) const = default;
};

struct View {
  std::string id{};
  std::string name{};
  std::string workbook_id{};
  std::string owner_id{};
  // Empty when Tableau's answer names no project for the view.
  std::string project_id{};
  std::string updated_at{};
  std::vector<Permission> permissions{};
  bool operator==(const View&) const = default;
};

struct Metric {
  std::string id{};
  std::string name{};
  std::string updated_at{};
  bool suspended = false;
  std::string project_id{};
  std::string owner_id{};
  std::string underlying_view_id{};
  std::vector<Permission> permissions{};
  SourceOrigins sources{};
  bool operator==(const Metric&) const = default;
};

struct Flow {
  std::string id{};
  std::string name{};
  std::string project_id{};
  std::string owner_id{};
  std::string updated_at{};
  SourceOrigins derived_from{};
  SourceOrigins derived_to{};
  std::vector<Permission> permissions{};
  bool operator==(const Flow&) const = default;
};

struct Datasource {
  std::string id{};
  std::string name{};
  std::string updated_at{};
  std::string project_id{};
  std::string owner_id{};
  SourceOrigins sources{};
  std::vector<Permission> permissions{};
  bool operator==(const Datasource&) const = default;
};

struct Lens {
  std::string id{};
  std::string name{};
  std::string datasource_id{};
  std::string project_id{};
  std::string owner_id{};
  std::vector<Permission> permissions{};
  SourceOrigins sources{};
  bool operator==(const Lens&) const = default;
};

}  // namespace corbel::tableau::model

template <>
struct std::hash<corbel::tableau::model::SourceOrigin> {
  std::size_t operator()(const corbel::tableau::model::SourceOrigin& o) const noexcept;
};
