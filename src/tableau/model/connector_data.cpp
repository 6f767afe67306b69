/*
 * Assembles one fetch's connector data by running the converters for users, groups, assets,
 * policies, default policies and effective permissions over the same environment and prefix. The
 * shared prefix keeps the cual texts in those parts comparable.
 */
#include "tableau/model/connector_data.hpp"

#include "tableau/model/connector_access.hpp"
#include "tableau/model/connector_assets.hpp"
#include "tableau/model/effective_permissions.hpp"

namespace corbel::tableau::model {
namespace {

template <class Map>
void add_assets(const CualPrefix& prefix, const Map& map, const Environment& environment,
                std::vector<core::connectors::RawAsset>& out, diagnostics::Sink& sink) {
  for (const auto& [id, record] : map) {
    // A record whose cual fails is skipped; to_raw_asset has already told the sink.
    if (auto asset = to_raw_asset(prefix, record, environment, sink)) {
      out.push_back(std::move(*asset));
    }
  }
}

}  // namespace

core::connectors::ConnectorData build_connector_data(const CualPrefix& prefix,
                                                     const Environment& environment,
                                                     diagnostics::Sink& sink) {
  core::connectors::ConnectorData data;
  data.users.reserve(environment.users.size());
  // The record is const, so the by-value parameter gets a copy and the converter's moves leave the
  // environment intact.
  for (const auto& [id, user] : environment.users) data.users.push_back(to_raw_user(user));
  data.groups.reserve(environment.groups.size());
  for (const auto& [id, group] : environment.groups) data.groups.push_back(to_raw_group(group));

  for_each_asset_map_in_data_order(environment, [&](const auto& map) {
    add_assets(prefix, map, environment, data.assets, sink);
  });

  // Works from the environment, not from `data.assets`, so an asset with permissions whose cual
  // fails is reported once by each pass.
  data.policies = to_raw_policies(prefix, environment, sink);
  for (const auto& [id, project] : environment.projects) {
    for (auto& policy : to_raw_default_policies(prefix, project, environment, sink)) {
      data.default_policies.push_back(std::move(policy));
    }
  }
  data.effective_permissions = effective_permissions_of_site(prefix, environment, sink);
  data.cual_prefix = prefix.text();
  return data;
}

}  // namespace corbel::tableau::model
