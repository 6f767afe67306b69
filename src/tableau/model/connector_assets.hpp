#pragma once
// The connector data's assets: one RawAsset per project, data source, flow, workbook, lens,
// metric and view of the environment, named by its cual, with its one parent in `child_of`
// and its lineage in `derived_from` and `derived_to`.
//
// A child's `child_of` holds exactly the text of its parent's own cual, because both are made
// by the same call of the cual builder:
//   project      -> its parent project (none for a top-level project)
//   data source, flow, workbook -> the project its `project_id` names
//   lens         -> its data source      metric -> its view      view -> its workbook
// A view's `derived_from` also holds its workbook's cual.
//
// Records that are missing never stop the conversion: a parent missing from the environment (a
// view whose workbook is gone, a project chain with a hole) leaves `child_of` empty, said to the
// sink; the asset's own cual then carries the "Unknown" segment of the cual builder. An
// asset whose own cual cannot be made at all is left out, said to the sink.

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/model/cual.hpp"
#include "tableau/model/cual.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/environment.hpp"
#include "tableau/model/kind_table.hpp"
#include "tableau/model/source_origins.hpp"

namespace corbel::tableau::model {

using core::connectors::RawAsset;
using core::model::cual::Cual;

// The cual of a record of any kind (projects included), made with its name, its project and,
// for a kind with a parent (kind_table.hpp), its parent's id. It throws the cual builder's
// error ("Getting tableau CUAL"); the "Unknown" segments it puts in are said to `sink`.
template <class Record>
Cual asset_cual(const CualPrefix& prefix, const Record& record, const Environment& environment,
                diagnostics::Sink& sink) {
  if constexpr (std::is_same_v<Record, Project>) {
    return project_cual(prefix, record, environment, sink);
  } else {
    constexpr const auto& kind = kind_of<Record>();
    std::optional<std::string> parent_id;
    if constexpr (kind.parent_id != nullptr) parent_id = record.*kind.parent_id;
    return get_tableau_cual(prefix, kind.row.type, record.name, record.project_id, parent_id,
                            environment, sink);
  }
}

// The kind of each record type.
template <class Record>
constexpr TableauAssetType asset_type_of(const Record&) {
  return kind_of<Record>().row.type;
}

// Calls `visit` with the environment's map of records of the kind and gives what it gives.
template <class Visit>
decltype(auto) visit_asset_map(const Environment& environment, TableauAssetType type,
                               Visit&& visit) {
  return visit_kind(type, [&](const auto& kind) { return visit(environment.*kind.records); });
}

// Calls `visit` with each of the environment's asset maps in turn, in the kind table's order.
template <class Visit>
void for_each_asset_map(const Environment& environment, Visit&& visit) {
  for_each_kind([&](const auto& kind) { visit(environment.*kind.records); });
}

// Calls `visit` with each of the environment's asset maps in the order of the connector's data
// (kConnectorDataOrder).
template <class Visit>
void for_each_asset_map_in_data_order(const Environment& environment, Visit&& visit) {
  for (const auto type : kConnectorDataOrder) visit_asset_map(environment, type, visit);
}

// The cual of the project `project_id`; none when it is not in the environment or its cual
// cannot be made.
std::optional<Cual> project_chain_parent(const CualPrefix& prefix, const std::string& project_id,
                                         const Environment& environment, diagnostics::Sink& sink);

// The cual of the project that holds a record placed by its project alone (a data source,
// flow or workbook: `project_id`); none when that project is not in the environment or its
// cual cannot be made. The project form is in cual.hpp.
template <class Record>
requires(!std::is_same_v<Record, Project>) std::optional<Cual> get_parent_project_cual(
    const CualPrefix& prefix, const Record& record, const Environment& environment,
    diagnostics::Sink& sink) {
  return project_chain_parent(prefix, record.project_id, environment, sink);
}

namespace asset_detail {

// The record's own cual; none after the failure is said to `sink` for the kind `type`.
std::optional<Cual> own_cual(TableauAssetType type, diagnostics::Sink& sink,
                             const std::function<Cual()>& make);

// The cual of the parent record `parent_id` of kind `parent_type`; none, said to `sink` with
// the child's kind and name, when the parent is missing or its cual cannot be made.
std::optional<Cual> parent_record_cual(const CualPrefix& prefix, TableauAssetType parent_type,
                                       const std::string& parent_id, TableauAssetType child_type,
                                       const std::string& child_name,
                                       const Environment& environment, diagnostics::Sink& sink);

RawAsset make_asset(Cual cual, std::string name, TableauAssetType type,
                    const std::optional<Cual>& parent);

}  // namespace asset_detail

// The asset record of one environment record; none (said to `sink`) when its own cual cannot
// be made. Its parent is the record its kind sits under, or else its project. Its lineage is what
// the record carries: `sources` and a flow's `derived_from` and `derived_to`; a kind that takes
// its data from its parent (a view from its workbook) derives from that parent.
template <class Record>
std::optional<RawAsset> to_raw_asset(const CualPrefix& prefix, const Record& record,
                                     const Environment& environment, diagnostics::Sink& sink) {
  constexpr const auto& kind = kind_of<Record>();
  constexpr TableauAssetType type = kind.row.type;
  auto cual = asset_detail::own_cual(type, sink,
                                     [&] { return asset_cual(prefix, record, environment, sink); });
  if (!cual) return std::nullopt;
  std::optional<Cual> parent;
  if constexpr (kind.parent_id != nullptr) {
    parent = asset_detail::parent_record_cual(prefix, *kind.row.parent, record.*kind.parent_id,
                                              type, record.name, environment, sink);
  } else {
    parent = get_parent_project_cual(prefix, record, environment, sink);
  }
  RawAsset asset = asset_detail::make_asset(std::move(*cual), record.name, type, parent);
  if constexpr (requires { record.sources; }) {
    collect_source_cuals(prefix, record.sources, environment, asset.derived_from, sink);
  }
  if constexpr (requires { record.derived_to; }) {
    collect_source_cuals(prefix, record.derived_from, environment, asset.derived_from, sink);
    collect_source_cuals(prefix, record.derived_to, environment, asset.derived_to, sink);
  }
  if (kind.row.data_from_parent) asset.derived_from = asset.child_of;
  return asset;
}

}  // namespace corbel::tableau::model
