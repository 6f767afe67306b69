#pragma once
// The connector's cual prefix, the final step on the assembled connector data, and the whole
// model build of a fetch in its fixed order.

#include <string>

#include "common/diagnostics.hpp"
#include "core/connectors/connector_data.hpp"
#include "snowflake/model/fetched_rows.hpp"
#include "snowflake/settings.hpp"

namespace corbel::snowflake::model {

// "snowflake://" and the connector's cual account.
std::string get_cual_prefix(const Settings& settings);

// Adds, for every default policy, a policy without privileges on each asset it reaches below its
// root where its grantee holds no policy yet. A default policy whose root is not among the assets
// (nor the parent of one) cannot be placed: it is dropped from the data, said to `sink` as
// events::DefaultPolicyRootMissing. A database's default policy skips the schemas that have a
// default policy of the same target type of their own: the platform applies only the schema's
// future grants there.
void assemble_data(core::connectors::ConnectorData& data,
                   diagnostics::Sink& sink = diagnostics::silent());

// Everything a fetch builds from the fetched rows, in order: the role grant map, groups,
// users, assets, policies, default policies, effective permissions, the cual prefix of the
// rows' settings, then assemble_data. What the steps leave out is said to `sink`.
core::connectors::ConnectorData build_connector_data(
    const FetchedRows& fetched, diagnostics::Sink& sink = diagnostics::silent());

}  // namespace corbel::snowflake::model
