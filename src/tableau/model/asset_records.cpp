/*
 * Turns environment records into connector assets in up to three steps: the record's own locator,
 * the locator of its parent, then its lineage. Each to_raw_asset overload hands convert_record a
 * callable for the parent, which runs only once the own locator exists. Parents that are projects
 * of data sources, flows and workbooks go through project_chain_parent, which emits no event
 * itself; those of lenses, metrics and views go through parent_record_cual, which does. A failed
 * own locator comes back as an empty optional, which the overloads that add lineage check first.
 */
#include "tableau/model/asset_records.hpp"

#include <utility>

#include "common/error.hpp"
#include "tableau/events.hpp"
#include "tableau/model/source_origins.hpp"

namespace corbel::tableau::model {
namespace {

// The locator, or none after `failed` is given the text of the builder's error.
template <class Make, class Failed>
std::optional<Cual> try_cual(Make&& make, Failed&& failed) {
  // Catches every std::exception, not just the connector's Error, so a failure in string or
  // container work also ends as none.
  try {
    return make();
  } catch (const std::exception& e) {
    failed(error_text(e));
    return std::nullopt;
  }
}

// Finds the project by its id and builds its locator with project_cual. A missing project and a
// builder Error both give none; no event is emitted here, the sink is only passed on to the
// builder.
std::optional<Cual> project_chain_parent(const LocatorPrefix& prefix, const std::string& project_id,
                                         const Environment& environment, diagnostics::Sink& sink) {
  const Project* project = find_record(environment.projects, project_id);
  if (project == nullptr) return std::nullopt;
  try {
    return project_cual(prefix, *project, environment, sink);
  } catch (const Error&) {
    return std::nullopt;
  }
}

// The asset starts with its locator, name, kind and at most one parent. The lineage sets stay
// empty until the calling to_raw_asset fills them.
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

// The locator of the parent record of `parent_id` in `map`; none, said to `sink` with the child's
// kind and name, when the parent is missing or its locator cannot be made.
template <class Map>
std::optional<Cual> parent_record_cual(const LocatorPrefix& prefix, const Map& map,
                                       const std::string& parent_id, TableauAssetType child_type,
                                       const std::string& child_name,
                                       const Environment& environment, diagnostics::Sink& sink) {
  // `map` must hold the parent's kind, not the child's, since the id is looked up there alone: a
  // view's workbook_id belongs with environment.workbooks.
  const auto* parent = find_record(map, parent_id);
  if (parent == nullptr) {
    events::emit(sink, events::AssetParentMissing{
                           .asset_type = child_type, .name = child_name, .parent_id = parent_id});
    return std::nullopt;
  }
  return try_cual([&] { return asset_cual(prefix, *parent, environment, sink); },
                  [&](std::string error) {
                    // asset_type is the child's kind here, while the text is the error from
                    // building the parent's locator.
                    events::emit(sink, events::ParentLocatorFailed{.asset_type = child_type,
                                                                   .error = std::move(error)});
                  });
}

// The record's asset with its own locator (none, said to `sink`, when that cannot be made) and
// the parent locator that `parent` gives.
template <class Record, class Parent>
std::optional<RawAsset> convert_record(const LocatorPrefix& prefix, const Record& record,
                                       const Environment& environment, diagnostics::Sink& sink,
                                       Parent&& parent) {
  // The own locator comes first: when it fails, the record is dropped before `parent` is called,
  // so no parent event is emitted for an asset that will not exist.
  auto cual =
      try_cual([&] { return asset_cual(prefix, record, environment, sink); },
               [&](std::string error) {
                 events::emit(sink, events::AssetLocatorFailed{.asset_type = asset_type_of(record),
                                                               .error = std::move(error)});
               });
  if (!cual) return std::nullopt;
  // `parent` may still give none; the asset is then kept, with an empty child_of.
  return make_asset(std::move(*cual), record.name, asset_type_of(record), parent());
}

}  // namespace

// The project is the only container passed to the builder; nullopt stands where a lens, metric or
// view gives its parent's id.
Cual asset_cual(const LocatorPrefix& prefix, const Datasource& datasource,
                const Environment& environment, diagnostics::Sink& sink) {
  return get_tableau_cual(prefix, TableauAssetType::Datasource, datasource.name,
                          datasource.project_id, std::nullopt, environment, sink);
}

Cual asset_cual(const LocatorPrefix& prefix, const Flow& flow, const Environment& environment,
                diagnostics::Sink& sink) {
  return get_tableau_cual(prefix, TableauAssetType::Flow, flow.name, flow.project_id, std::nullopt,
                          environment, sink);
}

Cual asset_cual(const LocatorPrefix& prefix, const Workbook& workbook,
                const Environment& environment, diagnostics::Sink& sink) {
  return get_tableau_cual(prefix, TableauAssetType::Workbook, workbook.name, workbook.project_id,
                          std::nullopt, environment, sink);
}

// The data source id goes in as the parent id, next to the lens's own project id.
Cual asset_cual(const LocatorPrefix& prefix, const Lens& lens, const Environment& environment,
                diagnostics::Sink& sink) {
  return get_tableau_cual(prefix, TableauAssetType::Lens, lens.name, lens.project_id,
                          lens.datasource_id, environment, sink);
}

// The parent id is underlying_view_id, the same field to_raw_asset uses to find the parent record.
Cual asset_cual(const LocatorPrefix& prefix, const Metric& metric, const Environment& environment,
                diagnostics::Sink& sink) {
  return get_tableau_cual(prefix, TableauAssetType::Metric, metric.name, metric.project_id,
                          metric.underlying_view_id, environment, sink);
}

// workbook_id is the parent here and in to_raw_asset, so the locator and child_of refer to the
// same workbook.
Cual asset_cual(const LocatorPrefix& prefix, const View& view, const Environment& environment,
                diagnostics::Sink& sink) {
  return get_tableau_cual(prefix, TableauAssetType::View, view.name, view.project_id,
                          view.workbook_id, environment, sink);
}

// The three overloads differ just in the record type; each passes the record's project_id to
// project_chain_parent.
std::optional<Cual> get_parent_project_cual(const LocatorPrefix& prefix,
                                            const Datasource& datasource,
                                            const Environment& environment,
                                            diagnostics::Sink& sink) {
  return project_chain_parent(prefix, datasource.project_id, environment, sink);
}

std::optional<Cual> get_parent_project_cual(const LocatorPrefix& prefix, const Flow& flow,
                                            const Environment& environment,
                                            diagnostics::Sink& sink) {
  return project_chain_parent(prefix, flow.project_id, environment, sink);
}

std::optional<Cual> get_parent_project_cual(const LocatorPrefix& prefix, const Workbook& workbook,
                                            const Environment& environment,
                                            diagnostics::Sink& sink) {
  return project_chain_parent(prefix, workbook.project_id, environment, sink);
}

// No lineage is collected for a project, so the result of convert_record is returned as it is.
std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Project& project,
                                     const Environment& environment, diagnostics::Sink& sink) {
  return convert_record(prefix, project, environment, sink, [&] {
    return get_parent_project_cual(prefix, project, environment, sink);
  });
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Datasource& datasource,
                                     const Environment& environment, diagnostics::Sink& sink) {
  // The lambda may capture by reference because convert_record calls it before returning and does
  // not keep it.
  auto asset = convert_record(prefix, datasource, environment, sink, [&] {
    return get_parent_project_cual(prefix, datasource, environment, sink);
  });
  if (asset) {
    collect_source_cuals(prefix, datasource.sources, environment, asset->derived_from, sink);
  }
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Flow& flow,
                                     const Environment& environment, diagnostics::Sink& sink) {
  auto asset = convert_record(prefix, flow, environment, sink, [&] {
    return get_parent_project_cual(prefix, flow, environment, sink);
  });
  if (!asset) return asset;
  // Flows fill both directions: the record's derived_from and derived_to each go to the asset's
  // set of the same name.
  collect_source_cuals(prefix, flow.derived_from, environment, asset->derived_from, sink);
  collect_source_cuals(prefix, flow.derived_to, environment, asset->derived_to, sink);
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Workbook& workbook,
                                     const Environment& environment, diagnostics::Sink& sink) {
  auto asset = convert_record(prefix, workbook, environment, sink, [&] {
    return get_parent_project_cual(prefix, workbook, environment, sink);
  });
  if (asset) collect_source_cuals(prefix, workbook.sources, environment, asset->derived_from, sink);
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Lens& lens,
                                     const Environment& environment, diagnostics::Sink& sink) {
  // The parent of a lens is its data source, not its project, so it is looked up in
  // environment.datasources; a missing one leaves child_of empty but keeps the lens.
  auto asset = convert_record(prefix, lens, environment, sink, [&] {
    return parent_record_cual(prefix, environment.datasources, lens.datasource_id,
                              TableauAssetType::Lens, lens.name, environment, sink);
  });
  if (asset) collect_source_cuals(prefix, lens.sources, environment, asset->derived_from, sink);
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const Metric& metric,
                                     const Environment& environment, diagnostics::Sink& sink) {
  // The parent is a view record, so parent_record_cual builds its locator with the asset_cual
  // overload for views.
  auto asset = convert_record(prefix, metric, environment, sink, [&] {
    return parent_record_cual(prefix, environment.views, metric.underlying_view_id,
                              TableauAssetType::Metric, metric.name, environment, sink);
  });
  if (asset) collect_source_cuals(prefix, metric.sources, environment, asset->derived_from, sink);
  return asset;
}

std::optional<RawAsset> to_raw_asset(const LocatorPrefix& prefix, const View& view,
                                     const Environment& environment, diagnostics::Sink& sink) {
  // With the workbook missing, child_of stays empty and so does its copy in derived_from; with the
  // workbook found and its locator made, both sets hold that one locator.
  auto asset = convert_record(prefix, view, environment, sink, [&] {
    return parent_record_cual(prefix, environment.workbooks, view.workbook_id,
                              TableauAssetType::View, view.name, environment, sink);
  });
  // A view takes its data from its workbook.
  if (asset) asset->derived_from = asset->child_of;
  return asset;
}

}  // namespace corbel::tableau::model
