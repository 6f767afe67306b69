/*
 * Supplies the non-template steps behind to_raw_asset: making a record's own cual, finding its
 * parent's cual and filling the asset record. Failures become an empty optional, so that one bad
 * record does not stop the conversion. The own cual comes first, since without it there is no
 * asset; a missing parent only leaves `child_of` empty.
 */
#include "tableau/model/connector_assets.hpp"

#include <utility>

#include "common/error.hpp"
#include "tableau/model/events.hpp"

namespace corbel::tableau::model {
namespace {

// The cual, or none after `failed` is given the text of the builder's error.
template <class Make, class Failed>
std::optional<Cual> try_cual(Make&& make, Failed&& failed) {
  // Catches any std::exception, so callers differ only in the event that `failed` emits.
  try {
    return make();
  } catch (const std::exception& e) {
    failed(error_text(e));
    return std::nullopt;
  }
}

}  // namespace

std::optional<Cual> project_chain_parent(const CualPrefix& prefix, const std::string& project_id,
                                         const Environment& environment, diagnostics::Sink& sink) {
  const Project* project = find_record(environment.projects, project_id);
  // No event here: when to_raw_asset calls, making the child's own cual has already reported the
  // absent project through get_project_chain.
  if (project == nullptr) return std::nullopt;
  try {
    return project_cual(prefix, *project, environment, sink);
  } catch (const Error&) {
    return std::nullopt;
  }
}

namespace asset_detail {

std::optional<Cual> own_cual(TableauAssetType type, diagnostics::Sink& sink,
                             const std::function<Cual()>& make) {
  return try_cual(make, [&](std::string error) {
    events::emit(sink, events::AssetCualFailed{.asset_type = type, .error = std::move(error)});
  });
}

std::optional<Cual> parent_record_cual(const CualPrefix& prefix, TableauAssetType parent_type,
                                       const std::string& parent_id, TableauAssetType child_type,
                                       const std::string& child_name,
                                       const Environment& environment, diagnostics::Sink& sink) {
  // The kind is known only at run time, so the lambda is instantiated for the map of each kind.
  // The spelled-out return type lets `std::nullopt` and the cual leave through the same type.
  return visit_asset_map(environment, parent_type, [&](const auto& map) -> std::optional<Cual> {
    const auto* parent = find_record(map, parent_id);
    if (parent == nullptr) {
      events::emit(sink, events::AssetParentMissing{
                             .asset_type = child_type, .name = child_name, .parent_id = parent_id});
      return std::nullopt;
    }
    // The parent's cual is built from the parent's own record, not cut from the child's text, so
    // it equals the cual of the parent's asset. An error is reported under the child's kind.
    return try_cual([&] { return asset_cual(prefix, *parent, environment, sink); },
                    [&](std::string error) {
                      events::emit(sink, events::ParentCualFailed{.asset_type = child_type,
                                                                  .error = std::move(error)});
                    });
  });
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
  // An asset has at most one parent here; without one, `child_of` stays empty and the asset is
  // still kept.
  if (parent) asset.child_of.insert(parent->to_string());
  return asset;
}

}  // namespace asset_detail

}  // namespace corbel::tableau::model
