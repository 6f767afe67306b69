#include "tableau/model/asset_records.hpp"

#include <utility>

#include "common/error.hpp"
#include "common/logging.hpp"
#include "tableau/log_targets.hpp"
#include "tableau/model/source_origins.hpp"

namespace corbel::tableau::model {
namespace {

// The locator, or none after a warning "<step>: <error>".
template <class Make>
std::optional<Cual> try_cual(std::string_view step, Make&& make) {
  try {
    return make();
  } catch (const std::exception& e) {
    logging::warn(log_targets::kNodes, "{}: {}", step, error_text(e));
    return std::nullopt;
  }
}

std::optional<Cual> project_chain_parent(const LocatorPrefix& prefix, const std::string& project_id,
                                         const Environment& environment) {
  const Project* project = find_record(environment.projects, project_id);
  if (project == nullptr) return std::nullopt;
  try {
    return project_cual(prefix, *project, environment);
  } catch (const Error&) {
    return std::nullopt;
  }
}

RawAsset make_asset(Cual cual, std::string name, TableauAssetType type,
                    const std::optional<Cual>& parent) {
  RawAsset asset{.cual = std::move(cual),
                 .name = std::move(name),
                 .asset_type = {std::string(text_form(type))},
                 .metadata = {},
                 .governed_by = {},
                 .child_of = {},
                 .parent_of = {},
                 .derived_from = {},
                 .derived_to = {},
                 .tagged_as = {}};
  if (parent) asset.child_of.insert(parent->to_string());
  return asset;
}

// The locator of the parent record of `parent_id` in `map`; none, with a warning naming the step
// and the asset, when the parent is missing or its locator cannot be made.
template <class Map>
std::optional<Cual> parent_record_cual(const LocatorPrefix& prefix, std::string_view step,
                                       const Map& map, const std::string& parent_id,
                                       const std::string& child_name,
                                       const Environment& environment) {
  const auto* parent = find_record(map, parent_id);
  if (parent == nullptr) {
    logging::warn(log_targets::kNodes,
                  "{}: {} is not in the environment; {} is kept without its parent", step,
                  parent_id, child_name);
    return std::nullopt;
  }
  return try_cual("getting parent cual", [&] { return asset_cual(prefix, *parent, environment); });
}

// The record's asset with its own locator (none, after a warning "<step>: <error>", when that
// cannot be made) and the parent locator that `parent` gives.
template <class Record, class Parent>
std::optional<RawAsset> convert_record(const LocatorPrefix& prefix, const Record& record,
                                       const Environment& environment, std::string_view step,
                                       Parent&& parent) {
  auto cual = try_cual(step, [&] { return asset_cual(prefix, record, environment); });
  if (!cual) return std::nullopt;
  return make_asset(std::move(*cual), record.name, asset_type_of(record), parent());
}

}  // namespace

std::string locator_step_text(TableauAssetType type) {
  switch (type) {
    case TableauAssetType::Lens:
      return "making cual for lens";
    case TableauAssetType::Metric:
      return "making cual for metric";
    case TableauAssetType::View:
      return "making cual for view";
    default:
      return "making cual for tableau asset " + std::string(value_name(type));
  }
}

Cual asset_cual(const LocatorPrefix& prefix, const Datasource& datasource,
                const Environment& environment) {
  return get_tableau_cual(prefix, TableauAssetType::Datasource, datasource.name,
                          datasource.project_id, std::nullopt, environment);
}

Cual asset_cual(const LocatorPrefix& prefix, const Flow& flow, const Environment& environment) {
  return get_tableau_cual(prefix, TableauAssetType::Flow, flow.name, flow.project_id, std::nullopt,
                          environment);
}

Cual asset_cual(const LocatorPrefix& prefix, const Workbook& workbook,
                const Environment& environment) {
  return get_tableau_cual(prefix, TableauAssetType::Workbook, workbook.name, workbook.project_id,
                          std::nullopt, environment);
}

Cual asset_cual(const LocatorPrefix& prefix, const Lens& lens, const Environment& environment) {
  return get_tableau_cual(prefix, TableauAssetType::Lens, lens.name, lens.project_id,
                          lens.datasource_id, environment);
}

Cual asset_cual(const LocatorPrefix& prefix, const Metric& metric, const Environment& environment) {
  return get_tableau_cual(prefix, TableauAssetType::Metric, metric.name, metric.project_id,
                          metric.underlying_view_id, environment);
}

Cual asset_cual(const LocatorPrefix& prefix, const View& view, const Environment& environment) {
  return get_tableau_cual(prefix, TableauAssetType::View, view.name, view.project_id,
                          view.workbook_id, environment);
}

std::optional<Cual> get_parent_project_cual(const LocatorPrefix& prefix,
                                            const Datasource& datasource,
                                            const Environment& environment) {
  return project_chain_parent(prefix, datasource.project_id, environment);
}

std::optional<Cual> get_parent_project_cual(const LocatorPrefix& prefix, const Flow& flow,
                                            const Environment& environment) {
  return project_chain_parent(prefix, flow.project_id, environment);
}

std::optional<Cual> get_parent_project_cual(const LocatorPrefix& prefix, const Workbook& workbook,
                                            const Environment& environment) {
  return project_chain_parent(prefix, workbook.project_id, environment);
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Project& project,
                                     const Environment& environment) {
  return convert_record(prefix, project, environment, "Generating cual from project",
                        [&] { return get_parent_project_cual(prefix, project, environment); });
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Datasource& datasource,
                                     const Environment& environment) {
  auto asset =
      convert_record(prefix, datasource, environment, "Generating cual from datasource",
                     [&] { return get_parent_project_cual(prefix, datasource, environment); });
  if (asset) collect_source_cuals(prefix, datasource.sources, environment, asset->derived_from);
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Flow& flow,
                                     const Environment& environment) {
  auto asset = convert_record(prefix, flow, environment, "Generating cual from flow",
                              [&] { return get_parent_project_cual(prefix, flow, environment); });
  if (!asset) return asset;
  collect_source_cuals(prefix, flow.derived_from, environment, asset->derived_from);
  collect_source_cuals(prefix, flow.derived_to, environment, asset->derived_to);
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Workbook& workbook,
                                     const Environment& environment) {
  auto asset = convert_record(prefix, workbook, environment, "Generating cual from workbook", [&] {
    return get_parent_project_cual(prefix, workbook, environment);
  });
  if (asset) collect_source_cuals(prefix, workbook.sources, environment, asset->derived_from);
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Lens& lens,
                                     const Environment& environment) {
  auto asset = convert_record(prefix, lens, environment, "Generating cual from Lens", [&] {
    return parent_record_cual(prefix, "getting lens parent datasource by id",
                              environment.datasources, lens.datasource_id, lens.name, environment);
  });
  if (asset) collect_source_cuals(prefix, lens.sources, environment, asset->derived_from);
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Metric& metric,
                                     const Environment& environment) {
  auto asset =
      convert_record(prefix, metric, environment, locator_step_text(TableauAssetType::Metric), [&] {
        return parent_record_cual(prefix, "getting metric parent view by id", environment.views,
                                  metric.underlying_view_id, metric.name, environment);
      });
  if (asset) collect_source_cuals(prefix, metric.sources, environment, asset->derived_from);
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const View& view,
                                     const Environment& environment) {
  auto asset =
      convert_record(prefix, view, environment, locator_step_text(TableauAssetType::View), [&] {
        return parent_record_cual(prefix, "getting view parent workbook by id",
                                  environment.workbooks, view.workbook_id, view.name, environment);
      });
  // A view takes its data from its workbook.
  if (asset) asset->derived_from = asset->child_of;
  return asset;
}

}  // namespace corbel::tableau::model
