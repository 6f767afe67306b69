#pragma once
// A small project for the asset-file tests: two fake connectors whose graph is built the way a
// fetch builds it, their capabilities, and helpers to write asset files into the project.
//
//   sf  (nested groups): users alice@example.com and bob, groups analysts and admins, the
//        hierarchy DB (DATABASE) > DB/S (SCHEMA) > DB/S/T1, DB/S/T2 (TABLE) and DB/S/V (VIEW),
//        and DB/S2 (SCHEMA) > DB/S2/T3 (TABLE), and two tables without parents whose paths
//        ["DB", "S/X"] and ["DB", "S", "X"] both join to "DB/S/X"; policy read_t gives analysts
//        SELECT on T1, policy write_t gives bob INSERT on T2; a default policy of DB/S gives
//        analysts SELECT on its tables.
//   tab (flat groups): user carol and group viewers; asset P (PROJECT).
//
// Privileges: sf knows SELECT and INSERT on TABLE, SELECT on VIEW, USAGE on SCHEMA and DATABASE;
// tab knows READ on PROJECT.

#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <string>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "core/config/files/project_files.hpp"
#include "core/config/users/groups_config.hpp"
#include "core/graph/build_fixtures.hpp"

namespace corbel::core::config::assets::fixtures {

using namespace graph::fixtures;  // NOLINT: test fixture vocabulary
using model::AssetType;
using model::NodeName;

inline connectors::ConnectorCapabilities sf_capabilities() {
  auto c = test::FakeConnector::nested_groups_capabilities();
  c.asset_privileges = {{"TABLE", {"SELECT", "INSERT"}},
                        {"VIEW", {"SELECT"}},
                        {"SCHEMA", {"USAGE"}},
                        {"DATABASE", {"USAGE"}}};
  return c;
}

inline connectors::ConnectorCapabilities tab_capabilities() {
  using connectors::WriteCapability;
  connectors::ConnectorCapabilities c;
  c.write = {WriteCapability::groups(false), WriteCapability::policies(true)};
  c.asset_privileges = {{"PROJECT", {"READ"}}};
  return c;
}

inline ConnectorData sf_data() {
  ConnectorData data = connector_data("acct");
  data.users = {
      raw_user("alice", {model::UserIdentifier::email("alice@example.com")}, {"analysts"}),
      raw_user("bob")};
  data.groups = {RawGroup("analysts", {}, {}, {"alice"}, {}, {}),
                 RawGroup("admins", {}, {}, {}, {}, {})};
  RawAsset db = raw_asset("acct", {"DB"}, "DATABASE");
  db.parent_of = {cual_value("acct", {"DB", "S"}, "SCHEMA"),
                  cual_value("acct", {"DB", "S2"}, "SCHEMA")};
  RawAsset s = raw_asset("acct", {"DB", "S"}, "SCHEMA");
  s.child_of = {cual_value("acct", {"DB"}, "DATABASE")};
  s.parent_of = {cual_value("acct", {"DB", "S", "T1"}, "TABLE"),
                 cual_value("acct", {"DB", "S", "T2"}, "TABLE"),
                 cual_value("acct", {"DB", "S", "V"}, "VIEW")};
  RawAsset s2 = raw_asset("acct", {"DB", "S2"}, "SCHEMA");
  s2.child_of = {cual_value("acct", {"DB"}, "DATABASE")};
  s2.parent_of = {cual_value("acct", {"DB", "S2", "T3"}, "TABLE")};
  std::vector<RawAsset> assets = {db, s, s2};
  for (const auto& [schema, object, type] :
       std::vector<std::tuple<std::string, std::string, std::string>>{
           {"S", "T1", "TABLE"}, {"S", "T2", "TABLE"}, {"S", "V", "VIEW"}, {"S2", "T3", "TABLE"}}) {
    RawAsset a = raw_asset("acct", {"DB", schema, object}, type);
    a.child_of = {cual_value("acct", {"DB", schema}, "SCHEMA")};
    assets.push_back(a);
  }
  // Two tables whose segments join to the same text "DB/S/X".
  assets.push_back(raw_asset("acct", {"DB", "S%2FX"}, "TABLE"));
  assets.push_back(raw_asset("acct", {"DB", "S", "X"}, "TABLE"));
  data.assets = assets;
  data.policies = {
      RawPolicy("read_t", {"SELECT"}, {cual_value("acct", {"DB", "S", "T1"}, "TABLE")}, {},
                {"analysts"}, {}, false, false),
      RawPolicy("write_t", {"INSERT"}, {cual_value("acct", {"DB", "S", "T2"}, "TABLE")}, {}, {},
                {"bob"}, false, false)};
  RawDefaultPolicy tables;
  tables.root_asset = Cual(cual_value("acct", {"DB", "S"}, "SCHEMA"));
  tables.matching_path = "/*";
  tables.target_type = AssetType{"TABLE"};
  tables.grantee = RawDefaultPolicyGrantee::group("analysts");
  tables.privileges = {"SELECT"};
  data.default_policies = {tables};
  return data;
}

inline ConnectorData tab_data() {
  ConnectorData data = connector_data("acct2");
  data.users = {raw_user("carol")};
  data.groups = {RawGroup("viewers", {}, {}, {"carol"}, {}, {})};
  data.assets = {raw_asset("acct2", {"P"}, "PROJECT")};
  return data;
}

inline NodeName sf_asset(std::vector<std::string> path, const std::string& type) {
  return asset_name("sf", std::move(path), type);
}

// The id text an asset file carries for the node `name`.
inline std::string id_of(const NodeName& name) {
  return boost::uuids::to_string(model::node_id_for(name));
}

// The index of the asset node `name` of `graph`; a missing node fails the test's call.
inline model::AssetIndex index_of(const graph::AccessGraph& graph, const NodeName& name) {
  auto index = graph.store().untyped_index_from_name(name);
  if (!index) throw Error("no node " + name.display());
  return model::AssetIndex{*index};
}

// The groups file of the project: a generic group "analysts" (on sf named by itself, on tab by
// its identifier "tab_analysts"), the connector-specific "sf::admins" and "tab::viewers".
inline users::GroupConfig project_groups() {
  using files::GroupYaml;
  return {
      GroupYaml{.name = "analysts",
                .description = std::nullopt,
                .identifiers = {{"tab", "tab_analysts"}},
                .member_of = {}},
      GroupYaml{
          .name = "sf::admins", .description = std::nullopt, .identifiers = {}, .member_of = {}},
      GroupYaml{
          .name = "tab::viewers", .description = std::nullopt, .identifiers = {}, .member_of = {}}};
}

class AssetProject : public ProjectFixture {
 protected:
  void SetUp() override {
    graph::FetchedConnectorData data = {{sf_data(), "sf"}, {tab_data(), "tab"}};
    corbel_ = open_project(data);
    fake("sf").capabilities = sf_capabilities();
    fake("tab").capabilities = tab_capabilities();
    graph_ = build(std::move(data));
  }

  test::FakeConnector& fake(const std::string& name) {
    return dynamic_cast<test::FakeConnector&>(*corbel_.connectors.at(name));
  }

  // Writes a project-relative file, creating its directories.
  void write(const std::string& relative, const std::string& text) {
    test::write_text(dir_.path() / relative, text);
  }

  project::Corbel corbel_;
  // The project's graph, as the last fetch saved it.
  graph::AccessGraph graph_;
};

}  // namespace corbel::core::config::assets::fixtures
