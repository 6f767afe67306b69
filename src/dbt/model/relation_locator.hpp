#pragma once
// dbt relation names as Snowflake locators, and manifest nodes as references to the Snowflake
// objects they build or read.
//
// The locators come from the shared Snowflake locator writer, so a relation and the table the
// Snowflake connector lists under the same account are one locator, hence one graph node. Each
// part of a relation name is read as SQL writes it: a part in double quotes keeps its case, any
// other part is upper-cased, as Snowflake stores unquoted names. They carry no asset type.

#include <string>
#include <string_view>

#include "core/connectors/connector_data.hpp"
#include "core/model/cual.hpp"
#include "dbt/read/manifest.hpp"

namespace corbel::dbt::model {

// Stores the locator host of `account` (the Snowflake connector's host for the same account)
// unless one is stored already; only the first call in a process takes effect. Safe when
// threads race: the losers' values are dropped.
void set_cual_account_name(std::string_view account);
// The stored host; throws Error("cual prefix was not yet set") before the first
// `set_cual_account_name`.
std::string get_cual_account_name();

// The part unchanged unless it begins with a backslash and a double quote; then every leading
// and every trailing repetition of that pair is removed.
std::string strip_escaped_quotes(std::string_view part);

// The relation name split at every "." (empty parts stay). One part gives "snowflake://" and the
// encoded part; two or three give the account host and one path segment per part. Throws
// Error("<n> name parts is too many for a dbt CUAL") for more, and
// Error("couldn't get CUAL account name") caused by the missing host.
core::model::cual::Cual cual_from_relation_name(std::string_view relation_name);

// The reference of one node: its own locator, the locators of the relations built from it as
// `derived_to`, and for a model the metadata "enabled" = "true" / "false".
core::connectors::RawAssetReference to_raw_asset_reference(
    const read::DbtNode& node, const read::DbtProjectManifest& manifest);

}  // namespace corbel::dbt::model
