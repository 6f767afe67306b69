#pragma once
// The connector's data of one fetch, made from the environment without changing it: the users,
// the groups, one asset record per asset (kind by kind in kConnectorDataOrder), the policies of
// every asset's explicit permissions, the default policies of every project, the effective
// permissions of every user on every asset, and the cual prefix. What cannot be made is left out
// and said to `sink`.

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "tableau/model/cual_prefix.hpp"
#include "tableau/model/environment.hpp"

namespace corbel::tableau::model {

core::connectors::ConnectorData build_connector_data(
    const CualPrefix& prefix, const Environment& environment,
    diagnostics::Sink& sink = diagnostics::silent());

}  // namespace corbel::tableau::model
