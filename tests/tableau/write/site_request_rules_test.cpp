// The loopback site refuses, as Tableau's REST API does, the write requests its request schema
// refuses, with the platform's error; and what Corbel sends for permission changes passes it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fakes/tableau_request_rules.hpp"
#include "tableau/tableau_fake_site.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau::write::site_rules {
namespace {

using core::connectors::DefaultPolicyDiffDetails;
using core::connectors::PolicyDiffDetails;
using json = nlohmann::json;

// Sends write requests to the loopback site and looks at both the answer and what the site holds
// afterwards. The first two tests go through `send`, which takes a hand-made endpoint and body, so
// they can send shapes that the write builders might not produce. The last one starts from policy
// diffs and runs the built batches, which ties the builders to the same rules. Permissions on the
// site add up over the requests of a test, while `reset_records` forgets only the requests
// received.
class SiteRequestRules : public fixtures::WithTableauFake {
 protected:
  // Signing in needs the fake with its accepted token and certificate, all of which the base
  // fixture's constructor has set up before this member is initialized.
  SiteRequestRules() : client_(signed_in()) {}

  // Hands back the response whatever its status, so that a test can examine a 400 and its body
  // instead of catching an exception. An empty optional sends no body, as the removals here do.
  http::Response send(std::string_view endpoint, const std::optional<json>& body,
                      http::Method method) {
    return execute_request(client_, client_.build_request(endpoint, body, method));
  }

  client::TableauRestClient client_;
};

// `kind` becomes the member's key, "user" or "group". The doubled braces around the id matter: a
// single pair would make the array ["id", ...] instead of an object.
json grantee(const char* kind, const std::string& id, json capabilities) {
  return {{kind, {{"id", id}}}, {"capabilities", {{"capability", std::move(capabilities)}}}};
}

// Spelled with `json::array` because braces around a single element can be taken as a copy of that
// element, which would lose the list.
json read_allow() { return json::array({{{"name", "Read"}, {"mode", "Allow"}}}); }

// The asset member is always called `workbook`, so pass `content` for workbook endpoints only.
// Without it the member is left out, which the site accepts too.
json permissions_body(json grantees, std::optional<json> content = std::nullopt) {
  json permissions = {{"granteeCapabilities", std::move(grantees)}};
  if (content) permissions["workbook"] = *content;
  return {{"permissions", permissions}};
}

TEST_F(SiteRequestRules, RequestsTheSchemaRefusesAreAnswered400WithTableausError) {
  struct Case {
    const char* label;
    std::string endpoint;
    std::optional<json> body;
    http::Method method;
    // The rule named in the error's detail; none when the request is taken.
    std::optional<std::string> rule;
  };
  const auto put = http::Method::Put;
  const auto del = http::Method::Delete;
  const auto post = http::Method::Post;
  // Each `rule` serves twice: it is the text expected in the answer, and its absence marks a
  // request that must be taken. Capability names are judged by the kind of asset, so
  // `CreateRefreshMetrics` passes on a workbook and fails on a view. Removals have no body, so
  // there the mode, the grantee kind and the id are judged from the path. The item with two
  // grantees is written out by hand because `grantee` can name only one.
  const std::vector<Case> cases = {
      {"a well-formed grant", "workbooks/w1/permissions",
       permissions_body(json::array({grantee("user", "u1", read_allow())}), json{{"id", "w1"}}),
       put, std::nullopt},
      {"a grantee with no capability", "workbooks/w1/permissions",
       permissions_body(json::array(
           {grantee("group", "g1", read_allow()), grantee("user", "u1", json::array())})),
       put, "a `granteeCapabilities` item holds no `capability`"},
      {"a capability outside the schema's list", "projects/p1/permissions",
       permissions_body(json::array({grantee(
           "user", "u1", json::array({{{"name", "InheritedProjectLeader"}, {"mode", "Allow"}}}))})),
       put, "the capability name `InheritedProjectLeader` is not one of the API's capabilities"},
      {"the retired metrics capability on a workbook in 3.16", "workbooks/w1/permissions",
       permissions_body(json::array({grantee(
           "user", "u1", json::array({{{"name", "CreateRefreshMetrics"}, {"mode", "Deny"}}}))})),
       put, std::nullopt},
      {"the retired metrics capability on a view", "views/v1/permissions",
       permissions_body(json::array({grantee(
           "user", "u1", json::array({{{"name", "CreateRefreshMetrics"}, {"mode", "Deny"}}}))})),
       put, "the capability name `CreateRefreshMetrics` is not one of the API's capabilities"},
      {"a mode other than Allow or Deny", "projects/p1/default-permissions/datasources",
       permissions_body(json::array(
           {grantee("user", "u1", json::array({{{"name", "Read"}, {"mode", "Other"}}}))})),
       put, "the capability mode `Other` is not Allow or Deny"},
      {"a capability without its mode", "workbooks/w1/permissions",
       permissions_body(json::array({grantee("user", "u1", json::array({{{"name", "Read"}}}))})),
       put, "a `capability` has no `mode`"},
      {"an item naming two grantees", "workbooks/w1/permissions",
       json{{"permissions",
             {{"granteeCapabilities",
               json::array({{{"user", {{"id", "u1"}}},
                             {"group", {{"id", "g1"}}},
                             {"capabilities", {{"capability", read_allow()}}}}})}}}},
       put,
       "a `granteeCapabilities` item names 2 grantees instead of one user, group or group set"},
      {"a plan's placeholder for a group id", "workbooks/w1/permissions",
       permissions_body(
           json::array({grantee("group", "<group_id name for new group: New>", read_allow())})),
       put, "`group` has the malformed id \"<group_id name for new group: New>\""},
      {"a body that is not a permissions element", "workbooks/w1/permissions",
       json{{"granteeCapabilities", json::array()}}, put,
       "the body is not one `permissions` element"},
      {"a removal of an unknown mode", "workbooks/w1/permissions/users/u1/Read/Other", std::nullopt,
       del, "the capability mode `Other` is not Allow or Deny"},
      {"a removal for another kind of grantee", "workbooks/w1/permissions/people/u1/Read/Allow",
       std::nullopt, del, "the grantee kind `people` is not users or groups"},
      {"a group without its name", "groups", json{{"group", json::object()}}, post,
       "`group` has no `name`"},
      {"a member without its id", "groups/g1/users", json{{"user", json::object()}}, post,
       "`user` has no `id`"},
      {"an id with a space in the path", "groups/" + client::path_segment("g 1"), std::nullopt, del,
       "the id `g 1` is malformed"},
      {"a content-permissions setting outside the list", "projects/p1",
       json{{"project", {{"contentPermissions", "Locked"}}}}, put,
       "`contentPermissions` \"Locked\" is not one of the API's settings"},
      {"a listed content-permissions setting", "projects/p1",
       json{{"project", {{"contentPermissions", "LockedToProject"}}}}, put, std::nullopt},
  };
  // The last case changes project p1 and expects to be taken, so the project is put on the site
  // first.
  fake_.site()->projects = {test::tableau_project_item("p1", "Finance")};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    fake_.reset_records();
    const auto response = send(c.endpoint, c.body, c.method);
    if (!c.rule) {
      EXPECT_LT(response.status, 400) << response.body;
      continue;
    }
    EXPECT_EQ(response.status, 400);
    // With exceptions turned off, an answer that is not JSON becomes a discarded value, which
    // fails the comparison below and prints the body instead of ending the test with a parse
    // error.
    const json error = json::parse(response.body, nullptr, false);
    EXPECT_EQ(error, (json{{"error",
                            {{"summary", "Bad Request"},
                             {"detail", "Payload is either malformed or incomplete: " + *c.rule},
                             {"code", "400000"}}}}))
        << response.body;
  }
  // A refused PUT has no effect: the well-formed grantee beside the broken one got nothing, and
  // only the two PUTs that were taken reached the workbook.
  const auto site = fake_.site();
  EXPECT_EQ(site->permissions.count("views/v1"), 0u);
  EXPECT_EQ(site->permissions.count("projects/p1"), 0u);
  // The two accepted PUTs both name u1, and the second adds to the user's entry instead of
  // replacing it: Read from the first case comes first, then CreateRefreshMetrics. Adding another
  // accepted workbook PUT to the table changes this expected value.
  EXPECT_EQ(
      site->permissions["workbooks/w1"],
      json::array({grantee("user", "u1",
                           json::array({{{"name", "Read"}, {"mode", "Allow"}},
                                        {{"name", "CreateRefreshMetrics"}, {"mode", "Deny"}}}))}));
}

// The same kind of item that the strict site refuses, a user with an empty capability list, gets a
// 200 here, which shows that the refusals come from the switchable rules.
TEST_F(SiteRequestRules, OffTheSiteTakesWhatItIsSent) {
  fake_.set_strict_requests(false);
  const auto response = send("workbooks/w1/permissions",
                             permissions_body(json::array({grantee("user", "u1", json::array())})),
                             http::Method::Put);
  EXPECT_EQ(response.status, 200) << response.body;
}

// A user who only loses privileges is left out of the PUT, so that the grants of the others in it
// are taken; with nothing gained anywhere, no PUT goes out at all.
TEST_F(SiteRequestRules, AUserWhoOnlyLosesLeavesTheOthersGrantsWhole) {
  const core::model::cual::Cual workbook("tableau://host@sales/Finance/Sales?type=workbook");
  const core::model::cual::Cual project("tableau://host@sales/Finance?type=project");
  // Stands in for what a read of the site would have found. The diffs below name the group "Sales"
  // and the assets by their cuals; these maps turn them into g1, w1 and p1 for the request paths
  // and bodies.
  model::Environment environment;
  environment.groups["g1"] = model::Group{.id = "g1", .name = "Sales"};
  environment.cual_id_map[workbook] = {.asset_type = model::TableauAssetType::Workbook, .id = "w1"};
  environment.cual_id_map[project] = {.asset_type = model::TableauAssetType::Project, .id = "p1"};
  {
    auto site = fake_.site();
    site->permissions["workbooks/w1"] = json::array(
        {test::tableau_grantee_entry("user", "u1", {{"Read", "Allow"}, {"Write", "Allow"}})});
    site->default_permissions["p1/datasources"] = json::array(
        {test::tableau_grantee_entry("user", "u1", {{"Read", "Allow"}, {"Write", "Allow"}})});
  }
  const auto loses_write = PolicyDiffDetails::Modify{.removed = {.privileges = {"AllowWrite"}}};
  const auto gains_read = PolicyDiffDetails::Add{.state = {.privileges = {"AllowRead"}}};
  // Here u1 only loses Write, once in the datasource defaults of the project and once on the
  // workbook, where the group Sales gains Read in the same policy.
  const LocalConnectorDiffs diffs{
      .default_policies = {{.root_asset = project,
                            .matching_path = "/**",
                            .target_type = {"datasource"},
                            .users = {{"u1",
                                       DefaultPolicyDiffDetails::Modify{
                                           .removed_privileges = {"AllowWrite"}}}}}},
      .policies = {
          {.asset = workbook, .users = {{"u1", loses_write}}, .groups = {{"Sales", gains_read}}}}};
  fake_.reset_records();
  // The three requests are the removal of u1's Write on the workbook, the PUT that gives g1 Read
  // there, and the removal of u1's Write in the defaults. Had u1 been put into the workbook's PUT
  // with an empty list, the site would have refused all of it and g1 would have got nothing; a PUT
  // for the defaults would have made a fourth request.
  const auto outcome = run_future_batches(build_apply_requests(client_, environment, diffs));
  EXPECT_EQ(outcome.summary, "3 successful requests\n0 failed requests");
  const auto site = fake_.site();
  // Read of u1 was in no request and has to survive the removal of Write beside it.
  EXPECT_EQ(site->permissions["workbooks/w1"],
            json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Allow"}}),
                         test::tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})}));
  EXPECT_EQ(site->default_permissions["p1/datasources"],
            json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Allow"}})}));
}

}  // namespace
}  // namespace corbel::tableau::write::site_rules
