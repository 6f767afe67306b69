#pragma once
// The connector's asset records: one RawAsset per project, data source, flow, workbook, lens,
// metric and view of the environment, named by its locator, with its one parent in `child_of`
// and its lineage in `derived_from` and `derived_to`.
//
// A child's `child_of` holds exactly the text of its parent's own locator, because both are made
// by the same call of the locator builder:
//   project      -> its parent project (none for a top-level project)
//   data source, flow, workbook -> the project its `project_id` names
//   lens         -> its data source      metric -> its view      view -> its workbook
// A view's `derived_from` also holds its workbook's locator.
//
// Records that are missing never stop the conversion: a parent missing from the environment (a
// view whose workbook is gone, a project chain with a hole) leaves `child_of` empty, said to the
// sink; the asset's own locator then carries the "Unknown" segment of the locator builder. An
// asset whose own locator cannot be made at all is left out, said to the sink.

#include <optional>
#include <string>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/model/cual.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/model/locator.hpp"
#include "tableau/model/locator_prefix.hpp"

namespace corbel::tableau::model {

using core::connectors::RawAsset;
using core::model::cual::Cual;

// The locator of each kind, made with the record's name, its project and (lens, metric, view)
// its parent's id; overloaded so that code is written once for every kind (projects included).
// They throw the locator builder's error ("Getting tableau CUAL"); the "Unknown" segments it
// puts in are said to `sink`.
inline Cual asset_cual(const LocatorPrefix& p, const Project& r, const Environment& e,
                       diagnostics::Sink& sink) {
  return project_cual(p, r, e, sink);
}
Cual asset_cual(const LocatorPrefix& prefix, const Datasource& datasource,
                const Environment& environment, diagnostics::Sink& sink);
Cual asset_cual(const LocatorPrefix& prefix, const Flow& flow, const Environment& environment,
                diagnostics::Sink& sink);
Cual asset_cual(const LocatorPrefix& prefix, const Workbook& workbook,
                const Environment& environment, diagnostics::Sink& sink);
Cual asset_cual(const LocatorPrefix& prefix, const Lens& lens, const Environment& environment,
                diagnostics::Sink& sink);
Cual asset_cual(const LocatorPrefix& prefix, const Metric& metric, const Environment& environment,
                diagnostics::Sink& sink);
Cual asset_cual(const LocatorPrefix& prefix, const View& view, const Environment& environment,
                diagnostics::Sink& sink);

// The kind of each record type.
inline TableauAssetType asset_type_of(const Project&) { return TableauAssetType::Project; }
inline TableauAssetType asset_type_of(const Datasource&) { return TableauAssetType::Datasource; }
inline TableauAssetType asset_type_of(const Flow&) { return TableauAssetType::Flow; }
inline TableauAssetType asset_type_of(const Workbook&) { return TableauAssetType::Workbook; }
inline TableauAssetType asset_type_of(const Lens&) { return TableauAssetType::Lens; }
inline TableauAssetType asset_type_of(const Metric&) { return TableauAssetType::Metric; }
inline TableauAssetType asset_type_of(const View&) { return TableauAssetType::View; }

// Calls `visit` with the environment's map of records of the kind and gives what it gives.
template <class Visit>
auto visit_asset_map(const Environment& environment, TableauAssetType type, Visit&& visit) {
  switch (type) {
    case TableauAssetType::Project:
      return visit(environment.projects);
    case TableauAssetType::Datasource:
      return visit(environment.datasources);
    case TableauAssetType::Flow:
      return visit(environment.flows);
    case TableauAssetType::Workbook:
      return visit(environment.workbooks);
    case TableauAssetType::Lens:
      return visit(environment.lenses);
    case TableauAssetType::Metric:
      return visit(environment.metrics);
    case TableauAssetType::View:
      break;
  }
  return visit(environment.views);
}

// Calls `visit` with each of the environment's asset maps in turn: projects, datasources, flows,
// lenses, metrics, views, then workbooks.
template <class Visit>
void for_each_asset_map(const Environment& environment, Visit&& visit) {
  visit(environment.projects);
  visit(environment.datasources);
  visit(environment.flows);
  visit(environment.lenses);
  visit(environment.metrics);
  visit(environment.views);
  visit(environment.workbooks);
}

// The locator of the project that holds a data source, flow or workbook (`project_id`); none
// when that project is not in the environment or its locator cannot be made. The project form is
// in locator.hpp.
std::optional<Cual> get_parent_project_cual(const LocatorPrefix& prefix,
                                            const Datasource& datasource,
                                            const Environment& environment,
                                            diagnostics::Sink& sink);
std::optional<Cual> get_parent_project_cual(const LocatorPrefix& prefix, const Flow& flow,
                                            const Environment& environment,
                                            diagnostics::Sink& sink);
std::optional<Cual> get_parent_project_cual(const LocatorPrefix& prefix, const Workbook& workbook,
                                            const Environment& environment,
                                            diagnostics::Sink& sink);

// The asset record of one environment record; none (said to `sink`) when its own locator cannot
// be made.
std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Project& project,
                                     const Environment& environment, diagnostics::Sink& sink);
std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Datasource& datasource,
                                     const Environment& environment, diagnostics::Sink& sink);
std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Flow& flow,
                                     const Environment& environment, diagnostics::Sink& sink);
std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Workbook& workbook,
                                     const Environment& environment, diagnostics::Sink& sink);
std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Lens& lens,
                                     const Environment& environment, diagnostics::Sink& sink);
std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Metric& metric,
                                     const Environment& environment, diagnostics::Sink& sink);
std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const View& view,
                                     const Environment& environment, diagnostics::Sink& sink);

}  // namespace corbel::tableau::model
