// The plan that the commands working from the last fetch make without the credentials: the same
// statements as the connector built from its credentials, and none at all where a statement
// names the connector's role.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/snowflake_fake.hpp"
#include "snowflake/connector.hpp"
#include "snowflake/connector_type.hpp"
#include "snowflake/model/capabilities.hpp"
#include "snowflake/model/names.hpp"
#include "snowflake/snowflake_test_env.hpp"

namespace corbel::snowflake {
namespace {

using core::connectors::LocalConnectorDiffs;
using core::connectors::LocalGroupDiffDetails;
using core::connectors::PolicyDiffDetails;
using core::connectors::PolicyState;

TEST(SavedStatePlan, SameStatementsAsTheConnectorUnlessARoleIsDropped) {
  test::SnowflakeFake fake;
  const auto connector = fixtures::connector_for(fake);
  const auto type = connector_type();
  ASSERT_NE(type.plan_from_saved_state, nullptr);
  ASSERT_NE(type.capabilities, nullptr);
  EXPECT_EQ(type.capabilities(), connector->get_connector_capabilities());

  core::connectors::LocalPolicyDiff policy{
      model::cual_for_object(connector->settings().cual_account,
                             {"ORDERS", "PUBLIC", "SALES", model::ObjectKind::Table}),
      {},
      {}};
  policy.groups.emplace("ANALYST", PolicyDiffDetails::Add{PolicyState{{"SELECT"}, {}}});
  struct Case {
    const char* label;
    LocalConnectorDiffs diffs;
    // Whether the plan names the connector's role, so that it needs the credentials.
    bool needs_role;
  };
  std::vector<Case> cases(5);
  cases[0] = {"nothing", {}, false};
  cases[1].label = "a role created with a parent and a membership";
  cases[1].diffs.groups = {{"NEW", LocalGroupDiffDetails::Add{{"READER"}}}};
  cases[1].diffs.users = {{"JANE", {"NEW"}, {"OLD"}}};
  cases[2].label = "a grant on a table";
  cases[2].diffs.policies = {policy};
  cases[3].label = "a role dropped";
  cases[3].diffs.groups = {{"OLD", LocalGroupDiffDetails::Remove{}}};
  cases[3].needs_role = true;
  cases[4].label = "a role dropped among other changes";
  cases[4].diffs = cases[1].diffs;
  cases[4].diffs.policies = {policy};
  cases[4].diffs.groups.push_back({"GONE", LocalGroupDiffDetails::Remove{}});
  cases[4].needs_role = true;

  for (const auto& c : cases) {
    const auto planned = type.plan_from_saved_state(c.diffs);
    if (c.needs_role) {
      EXPECT_FALSE(planned.has_value()) << c.label;
      EXPECT_NE(connector->plan_changes(c.diffs).front().find("\"CORBEL_ADMIN\""),
                std::string::npos)
          << c.label;
      continue;
    }
    ASSERT_TRUE(planned.has_value()) << c.label;
    EXPECT_EQ(*planned, connector->plan_changes(c.diffs)) << c.label;
  }
  EXPECT_FALSE(type.plan_from_saved_state(cases[2].diffs)->empty());
}

}  // namespace
}  // namespace corbel::snowflake
