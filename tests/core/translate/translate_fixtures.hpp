/*
 * Gives the translator tests short ways to write their input, so that a case shows just the fields
 * it is about. Texts and names are built from the same unencoded path segments, which lets a test
 * set a cual beside the asset name it should become. The raw record builders feed data_with, whose
 * result is paired with a connector name and handed to the translator.
 */
#pragma once
// Builders of connector data, cuals and names shared by the translator tests. Cual texts
// are built the way the connectors build them: the prefix, the encoded segments, "?type=".

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/model/cual.hpp"
#include "core/model/node_name.hpp"
#include "core/translate/processed_nodes.hpp"
#include "core/translate/translator.hpp"
#include "support/error_messages.hpp"

namespace corbel::core::translate::fixtures {

using connectors::ConnectorData;
using model::AssetType;
using model::NodeName;
using model::UserIdentifier;
using model::cual::Cual;

// The prefixes have no closing "/", because cual_text puts one before each segment.
inline const std::string kSfPrefix = "snowflake://acct.snowflakecomputing.com";
inline const std::string kTabPrefix = "tableau://server@site";

// A cual text: prefix, "/"-joined encoded segments, and the type query when given.
inline std::string cual_text(const std::string& prefix, const std::vector<std::string>& path,
                             const std::optional<std::string>& type) {
  std::string text = prefix;
  // Each segment is encoded before it is joined, so a "/" inside a segment cannot be taken for a
  // separator: {"a/b c", "S"} becomes "/a%2Fb%20c/S". An empty path leaves the bare prefix.
  for (const auto& segment : path) text += "/" + model::cual::encode_cual_segment(segment);
  // The type is appended as it is, without encoding, so callers should pass plain type names.
  if (type) text += "?type=" + *type;
  return text;
}

inline std::string sf_text(const std::vector<std::string>& path, const std::string& type) {
  return cual_text(kSfPrefix, path, type);
}
inline Cual sf_cual(const std::vector<std::string>& path, const std::string& type) {
  return Cual(sf_text(path, type));
}
// Takes the segments unencoded, just as sf_text does, so the same path can be given to both. The
// type is required; a name without one has to be built with NodeName::asset directly.
inline NodeName sf_asset(std::vector<std::string> path, std::string type,
                         const std::string& connector = "sf") {
  return NodeName::asset(connector, AssetType{std::move(type)}, std::move(path));
}

// Relations default to empty sets and hold the connector's own local names, not node names.
inline connectors::RawUser raw_user(std::string name, std::set<UserIdentifier> identifiers = {},
                                    connectors::NameSet member_of = {},
                                    connectors::NameSet granted_by = {}) {
  return connectors::RawUser{.name = std::move(name),
                             .identifiers = std::move(identifiers),
                             .member_of = std::move(member_of),
                             .granted_by = std::move(granted_by)};
}
// Members are split into users and groups, since a bare local name does not say which of the two
// it means.
inline connectors::RawGroup raw_group(std::string name, connectors::NameSet member_of = {},
                                      connectors::NameSet includes_users = {},
                                      connectors::NameSet includes_groups = {},
                                      connectors::NameSet granted_by = {}) {
  return connectors::RawGroup{.name = std::move(name),
                              .member_of = std::move(member_of),
                              .includes_users = std::move(includes_users),
                              .includes_groups = std::move(includes_groups),
                              .granted_by = std::move(granted_by)};
}
// Assets are given as cual texts, for example from sf_text, while groups and users are given by
// local name. The privilege is always SELECT.
inline connectors::RawPolicy raw_policy(std::string name, connectors::CualTextSet assets = {},
                                        connectors::NameSet groups = {},
                                        connectors::NameSet users = {}) {
  return connectors::RawPolicy{.name = std::move(name),
                               .privileges = {"SELECT"},
                               .governs_assets = std::move(assets),
                               .granted_to_groups = std::move(groups),
                               .granted_to_users = std::move(users)};
}

// Connector data with a prefix and the given users, groups and policies.
inline ConnectorData data_with(std::optional<std::string> prefix,
                               std::vector<connectors::RawUser> users,
                               std::vector<connectors::RawGroup> groups = {},
                               std::vector<connectors::RawPolicy> policies = {}) {
  // Fields not set here keep their defaults. A nullopt prefix stands for a connector whose assets
  // have no cual of their own, as the "dbt" entry in the name tests does.
  ConnectorData d;
  d.cual_prefix = std::move(prefix);
  d.users = std::move(users);
  d.groups = std::move(groups);
  d.policies = std::move(policies);
  return d;
}

using corbel::test::error_messages;

}  // namespace corbel::core::translate::fixtures
