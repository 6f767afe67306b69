#pragma once
// What every user of the site can really do on every asset, for all users and assets at once: the
// rules of effective_permission_rules.hpp, evaluated over shared cells and written as shared
// rows. Every user of the environment gets a cell, possibly empty, for every asset of the kind.
// An asset whose cual cannot be made is left out, said to the sink.

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "tableau/model/asset_type.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/effective_permission_rules.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::model {

using core::connectors::LocalEffectivePermissions;

// The effective permissions of every user on every asset of one kind.
LocalEffectivePermissions get_effective_permissions(const CualPrefix& prefix,
                                                    const Environment& environment,
                                                    TableauAssetType type, diagnostics::Sink& sink);

// The same, merged into `matrix`: a cell already there is combined with the new one.
void add_effective_permissions(LocalEffectivePermissions& matrix, const CualPrefix& prefix,
                               const Environment& environment, TableauAssetType type,
                               diagnostics::Sink& sink);

// Every kind, in the order flows, projects, lenses, data sources, workbooks, metrics, views.
LocalEffectivePermissions effective_permissions_of_site(
    const CualPrefix& prefix, const Environment& environment,
    diagnostics::Sink& sink = diagnostics::silent());

}  // namespace corbel::tableau::model
