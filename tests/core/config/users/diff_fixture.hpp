#pragma once
// Projects for the users-and-groups diffs: fake connectors with chosen group-writing
// capabilities, a graph built from their data through the real graph build, and the groups and
// user files written afterwards into the project directory, as a user edits them after a fetch.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/config/users/group_diff.hpp"
#include "core/config/users/membership_diff.hpp"
#include "core/connectors/connector_data.hpp"
#include "core/graph/build_fixtures.hpp"
#include "fakes/fake_connector.hpp"
#include "support/test_support.hpp"

namespace corbel::core::config::users::fixtures {

using connectors::ConnectorData;
using connectors::RawGroup;
using connectors::RawPolicy;
using graph::fixtures::connector_data;
using graph::fixtures::raw_user;
using model::NodeName;

// How a fake connector writes groups.
enum class GroupWrites { Nested, Flat, None };

struct FakeConnectorSpec {
  std::string name;
  GroupWrites groups = GroupWrites::Nested;
  ConnectorData data = {};
};

inline connectors::ConnectorCapabilities capabilities_for(GroupWrites groups) {
  using connectors::WriteCapability;
  auto capabilities = test::FakeConnector::nested_groups_capabilities();
  capabilities.write = {WriteCapability::policies(true)};
  if (groups == GroupWrites::Nested) capabilities.write.insert(WriteCapability::groups(true));
  if (groups == GroupWrites::Flat) capabilities.write.insert(WriteCapability::groups(false));
  return capabilities;
}

// A group of a connector's data: its name, the groups it is a direct member of, its direct users.
inline RawGroup raw_group(const std::string& name, connectors::NameSet member_of = {},
                          connectors::NameSet users = {}) {
  return RawGroup(name, {}, std::move(member_of), std::move(users), {}, {});
}

// The group node `name` of `connector`.
inline NodeName group(const std::string& name, const std::string& connector) {
  return NodeName::group(name, connector);
}

// Connector data holding these groups and nothing else.
inline ConnectorData with_groups(std::vector<RawGroup> groups) {
  ConnectorData data;
  data.groups = std::move(groups);
  return data;
}

// The group and membership steps of a diff over `corbel`, their other inputs worked out from the
// project as one diff works them out.
inline std::vector<translate::GroupDiff> group_diffs(const GroupConfig& groups,
                                                     const project::Corbel& corbel,
                                                     const graph::AccessGraph& graph) {
  const GroupConnectors connectors = group_connectors(corbel.connector_capabilities());
  return get_group_diffs(groups, graph, nodes_per_group(groups, connectors), connectors);
}
inline std::set<UserMembershipDiff> membership_diffs(const project::Corbel& corbel,
                                                     const graph::AccessGraph& graph,
                                                     const UserConfig& users,
                                                     const GroupConfig& groups) {
  const GroupConnectors connectors = group_connectors(corbel.connector_capabilities());
  return get_membership_diffs(graph, users, groups, nodes_per_group(groups, connectors),
                              connectors);
}

class DiffProjectTest : public graph::fixtures::ProjectFixture {
 protected:
  // The project of these connectors; graph_ becomes the graph that a fetch of their data builds.
  project::Corbel fetched(const std::vector<FakeConnectorSpec>& specs) {
    graph::FetchedConnectorData data;
    for (const auto& spec : specs) {
      ConnectorData d = spec.data;
      if (!d.cual_prefix) d.cual_prefix = "fake://" + spec.name;
      data.emplace_back(std::move(d), spec.name);
    }
    project::Corbel corbel = open_project(data);
    for (const auto& spec : specs) {
      static_cast<test::FakeConnector&>(*corbel.connectors.at(spec.name)).capabilities =
          capabilities_for(spec.groups);
    }
    graph_ = build(std::move(data));
    return corbel;
  }

  void write(const std::string& relative, const std::string& text) {
    test::write_text(dir_.path() / relative, text);
  }

  // Drops the groups and user files of an earlier case: a fetch reads them.
  void clear_project_files() {
    std::filesystem::remove_all(dir_.path() / "groups");
    std::filesystem::remove_all(dir_.path() / "users");
  }

  // The graph of the last fetched().
  graph::AccessGraph graph_;
};

}  // namespace corbel::core::config::users::fixtures
