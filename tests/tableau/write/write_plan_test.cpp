// The write plan: the requests each kind of change gives, their batches and order, the group ids
// and placeholders, the checks that stop a plan, and the printed lines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/error.hpp"
#include "tableau/tableau_events.hpp"
#include "tableau/tableau_fake_site.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau::write {
namespace {

using core::connectors::DefaultPolicyDiffDetails;
using core::connectors::LocalDefaultPolicyDiff;
using core::connectors::LocalGroupDiff;
using core::connectors::LocalGroupDiffDetails;
using core::connectors::LocalPolicyDiff;
using core::connectors::LocalUserDiff;
using core::connectors::PolicyDiffDetails;
using core::model::cual::Cual;

// The whole message chain of what `body` throws, joined by ": "; "" when nothing is thrown.
template <class F>
std::string thrown(F&& body) {
  // The value that `body` returns is discarded; it is run for its exception alone. Something
  // thrown that is not a std::exception is not caught here and fails the test. Since no throw
  // gives "", comparing the result with "" asserts that the call succeeds, which the group change
  // cases rely on for apply.
  try {
    body();
  } catch (const std::exception& e) {
    return error_text(e);
  }
  return "";
}

// These two cuals are the keys of the fixture's cual index, so a diff on them resolves to a saved
// id. A test that needs an unresolved asset must build another cual.
const core::model::cual::Cual kProject("tableau://host@sales/Finance?type=project");
const core::model::cual::Cual kWorkbook("tableau://host@sales/Finance/Sales?type=workbook");

// "METHOD <endpoint after the site>" and, for a request with a body, " " and the compact body.
std::string shown(const http::Request& request) {
  // Cuts the url between the site marker and the query, so expectations need neither the fake
  // server's host nor the paging parameter: ".../sites/site-1/groups/g-ops?pageSize=1000" becomes
  // "groups/g-ops". Without a '?', `end` is npos and the huge count makes substr take the rest.
  // The marker itself has to be in the url.
  const std::string marker = "/sites/site-1/";
  const auto start = request.url.find(marker);
  const auto end = request.url.find('?');
  std::string out = std::string(http::method_name(request.method)) + " " +
                    request.url.substr(start + marker.size(), end - start - marker.size());
  // Parsing and dumping again removes the whitespace and sorts the object keys, because
  // nlohmann::json keeps them in a sorted map. Expected bodies must therefore list keys
  // alphabetically, such as "granteeCapabilities" before "workbook". A body that is not valid JSON
  // throws here and fails the test.
  if (!request.body.empty()) out += " " + nlohmann::json::parse(request.body).dump();
  return out;
}

// Keeps the order of the batch, so comparing the result with a vector checks the sequence of the
// requests as well as their content.
std::vector<std::string> shown(const std::vector<http::Request>& requests) {
  std::vector<std::string> out;
  for (const auto& request : requests) out.push_back(shown(request));
  return out;
}

// GoogleTest makes a new instance for each TEST_F, so the saved environment and the recorded
// events start afresh in each test and may be changed freely.
class WritePlan : public fixtures::WithTableauFake {
 protected:
  // Members are initialised in declaration order, whatever this list says. `said_` is passed to
  // `signed_in` while `client_` is being made, so moving its declaration below the client would
  // hand over an object that is not constructed yet.
  WritePlan() : client_(signed_in(said_)) {
    // Sales and Ops are the groups the environment knows. Any other name, such as New or
    // Operations, has no saved id and is what makes the builders fall back on a placeholder or
    // report a missing group.
    environment_.groups["g-sales"] = model::Group{.id = "g-sales", .name = "Sales"};
    environment_.groups["g-ops"] = model::Group{.id = "g-ops", .name = "Ops"};
    environment_.cual_id_map[kProject] = {.asset_type = model::TableauAssetType::Project,
                                          .id = "p1"};
    // The slash in this id is deliberate test data: it has to appear as "wb%2F1" in a url path,
    // where a bare slash would split the segment, and stay "wb/1" inside a JSON body.
    environment_.cual_id_map[kWorkbook] = {.asset_type = model::TableauAssetType::Workbook,
                                           .id = "wb/1"};
  }

  RequestBatches plan(const LocalConnectorDiffs& diffs) const {
    return build_plan_requests(client_, environment_, diffs);
  }

  // What the client and the writes built through it say; declared before the client.
  test::RecordingSink said_;
  client::TableauRestClient client_;
  model::Environment environment_;
};

// A privilege string carries its mode as a prefix: "AllowRead" is expected in requests as mode
// Allow with name Read, and "DenyWrite" as Deny with Write. The std::set drops duplicates and
// orders the strings, which makes the order of the resulting requests predictable.
PolicyDiffDetails add(std::set<std::string> privileges) {
  return PolicyDiffDetails::Add{.state = {.privileges = std::move(privileges)}};
}
PolicyDiffDetails remove(std::set<std::string> privileges) {
  return PolicyDiffDetails::Remove{.state = {.privileges = std::move(privileges)}};
}
// Either set may be empty, which gives a modification that only adds or only removes. The tests on
// PUT contents use this to separate the two halves.
PolicyDiffDetails modify(std::set<std::string> added, std::set<std::string> removed) {
  return PolicyDiffDetails::Modify{.added = {.privileges = std::move(added)},
                                   .removed = {.privileges = std::move(removed)}};
}

TEST_F(WritePlan, EmptyDiffsGiveNoRequest) {
  // Plain equality with a default RequestBatches covers the four batches at once.
  const auto batches = plan({});
  EXPECT_EQ(batches, RequestBatches{});
  EXPECT_TRUE(plan_lines(batches).empty());
}

// A deleted group takes its members' access with it: it goes last, after every other request.
TEST_F(WritePlan, GroupsAreCreatedInTheFirstBatchAndDeletedInTheLast) {
  // The three diffs cover the three outcomes: an addition gives a POST, a removal gives a DELETE
  // with the saved id, and a modification without any nesting change gives no request at all,
  // which is why Sales appears nowhere below.
  const auto batches = plan({.groups = {{"New", LocalGroupDiffDetails::Add{}},
                                        {"Ops", LocalGroupDiffDetails::Remove{}},
                                        {"Sales", LocalGroupDiffDetails::Modify{}}}});
  EXPECT_EQ(shown(batches.first),
            (std::vector<std::string>{R"(POST groups {"group":{"name":"New"}})"}));
  EXPECT_TRUE(batches.second.empty());
  EXPECT_TRUE(batches.third.empty());
  EXPECT_EQ(shown(batches.last), (std::vector<std::string>{"DELETE groups/g-ops"}));
  const auto lines = plan_lines(batches);
  // Two lines for three diffs confirm that the empty modification prints nothing. The size is
  // asserted rather than expected because `back()` on an empty vector would be undefined
  // behaviour.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines.back().starts_with("DELETE ")) << lines.back();
}

TEST_F(WritePlan, GroupChangesThatCannotBeWrittenStopThePlan) {
  // One group change with the message the plan must fail with. The same diff is also given to the
  // apply builder, whose outcome is chosen by the flag.
  struct Case {
    const char* label;
    LocalGroupDiff diff;
    std::string message;
    // Apply looks groups up only when a write runs, so a missing group does not stop it.
    bool apply_fails;
  };
  const std::string nested = "tableau does not support nested groups";
  // Nesting is refused whether it is being added or removed, and on new and existing groups alike.
  // The last case shows that group names are matched exactly: "sales" does not find the saved
  // "Sales".
  const std::vector<Case> cases = {
      {"new nested group",
       {"New", LocalGroupDiffDetails::Add{.member_of = {"Sales"}}},
       nested,
       true},
      {"nesting added",
       {"Ops", LocalGroupDiffDetails::Modify{.member_of_added = {"Sales"}}},
       nested,
       true},
      {"nesting removed",
       {"Ops", LocalGroupDiffDetails::Modify{.member_of_removed = {"Sales"}}},
       nested,
       true},
      {"unknown group deleted",
       {"Gone", LocalGroupDiffDetails::Remove{}},
       "can't delete group Gone: group doesn't exist",
       false},
      {"group name differs in case",
       {"sales", LocalGroupDiffDetails::Remove{}},
       "can't delete group sales: group doesn't exist",
       false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrown([&] { plan({.groups = {c.diff}}); }), c.message) << c.label;
    // Nesting can be recognised from the diff alone, so both builders refuse it while building.
    // For the missing groups an empty expected message means that building the apply requests must
    // not throw.
    EXPECT_EQ(thrown([&] { build_apply_requests(client_, environment_, {.groups = {c.diff}}); }),
              c.apply_fails ? c.message : "")
        << c.label;
  }
}

TEST_F(WritePlan, MembershipsUseSavedIdsOrThePlaceholderOfANewGroup) {
  const auto batches =
      plan({.groups = {{"New Team", LocalGroupDiffDetails::Add{}}},
            .users = {{.user = "u1", .groups_added = {"New Team"}, .groups_removed = {"Sales"}}}});
  // New Team has no saved id, so its placeholder stands in the url path and its space is encoded
  // as %20. The existing group Sales is addressed by its saved id. For one user the addition comes
  // before the removal.
  EXPECT_EQ(shown(batches.second),
            (std::vector<std::string>{R"(POST groups/group_id_for_new_group_New%20Team/users )"
                                      R"({"user":{"id":"u1"}})",
                                      "DELETE groups/g-sales/users/u1"}));
}

// A renamed group, as `rename` leaves the files: Operations replaces Ops. Deleting Ops takes its
// members and permissions with it, so nothing else asks to change them; it is deleted once the
// new group holds them.
TEST_F(WritePlan, ADeletedGroupsMembersAndPermissionsAreLeftAlone) {
  // Built on its own because it is the third way the deleted group can be mentioned, next to
  // memberships and asset policies. The removal it holds would otherwise give a DELETE on the
  // project's default permissions in the second batch.
  LocalDefaultPolicyDiff defaults{.root_asset = kProject,
                                  .matching_path = "/**",
                                  .target_type = {"workbook"},
                                  .users = {},
                                  .groups = {}};
  defaults.groups.emplace("Ops",
                          DefaultPolicyDiffDetails::Remove{.state = {.privileges = {"AllowRead"}}});
  const auto batches =
      plan({.groups = {{"Operations", LocalGroupDiffDetails::Add{}},
                       {"Ops", LocalGroupDiffDetails::Remove{}}},
            .users = {{.user = "u1", .groups_added = {"Operations"}, .groups_removed = {"Ops"}},
                      {.user = "u2", .groups_added = {}, .groups_removed = {"Ops"}}},
            .default_policies = {defaults},
            .policies = {
                {.asset = kWorkbook,
                 .groups = {{"Operations", add({"AllowRead"})}, {"Ops", remove({"AllowRead"})}}}}});
  EXPECT_EQ(shown(batches.first),
            (std::vector<std::string>{R"(POST groups {"group":{"name":"Operations"}})"}));
  EXPECT_EQ(shown(batches.last), (std::vector<std::string>{"DELETE groups/g-ops"}));
  // Of five changes that touch a group's members or defaults, one request is left: u1 joining
  // Operations. The removal of u1 from Ops, the one of u2, and the default policy of Ops are all
  // absent, and u2 therefore has no request.
  EXPECT_EQ(shown(batches.second),
            (std::vector<std::string>{R"(POST groups/group_id_for_new_group_Operations/users )"
                                      R"({"user":{"id":"u1"}})"}));
  // The placeholder in a body is worded differently from the one in a url: here "<group_id name
  // for new group: Operations>", in the path "group_id_for_new_group_Operations". There is no
  // DELETE for the permissions of Ops on the workbook.
  EXPECT_EQ(shown(batches.third),
            (std::vector<std::string>{
                R"(PUT workbooks/wb%2F1/permissions {"permissions":{"granteeCapabilities":[)"
                R"({"capabilities":{"capability":[{"mode":"Allow","name":"Read"}]},)"
                R"("group":{"id":"<group_id name for new group: Operations>"}}],)"
                R"("workbook":{"id":"wb/1"}}})"}));
}

TEST_F(WritePlan, PolicyDeletesComeBeforeItsPutInTheThirdBatch) {
  // Each grantee covers one shape of change: u1 gains and loses, u2 and Ops only lose, New and
  // Sales only gain, and u3 loses a privilege without an Allow or Deny prefix. New is not created
  // in this plan, yet it still gets a placeholder as it has no saved id.
  const auto batches = plan({.policies = {{.asset = kWorkbook,
                                           .users = {{"u1", modify({"AllowRead"}, {"AllowWrite"})},
                                                     {"u2", modify({}, {"DenyExportXml"})},
                                                     {"u3", remove({"Read"})}},
                                           .groups = {{"Ops", modify({}, {"AllowRead"})},
                                                      {"New", add({"AllowRead"})},
                                                      {"Sales", add({"DenyWrite"})}}}}});
  EXPECT_TRUE(batches.first.empty());
  EXPECT_TRUE(batches.second.empty());
  // The three grantees that gain something share a single PUT, users before groups. u1 is listed
  // with Read alone, since its lost Write is handled by a DELETE.
  const std::string put =
      R"(PUT workbooks/wb%2F1/permissions {"permissions":{"granteeCapabilities":[)"
      R"({"capabilities":{"capability":[{"mode":"Allow","name":"Read"}]},"user":{"id":"u1"}},)"
      R"({"capabilities":{"capability":[{"mode":"Allow","name":"Read"}]},)"
      R"("group":{"id":"<group_id name for new group: New>"}},)"
      R"({"capabilities":{"capability":[{"mode":"Deny","name":"Write"}]},"group":{"id":"g-sales"}}],)"
      R"("workbook":{"id":"wb/1"}}})";
  // Deletes take one request per privilege, users first and then groups. The path ends in name and
  // mode, so "DenyExportXml" becomes "ExportXml/Deny", and the unprefixed "Read" becomes
  // "Read/Other".
  EXPECT_EQ(shown(batches.third),
            (std::vector<std::string>{"DELETE workbooks/wb%2F1/permissions/users/u1/Write/Allow",
                                      "DELETE workbooks/wb%2F1/permissions/users/u2/ExportXml/Deny",
                                      "DELETE workbooks/wb%2F1/permissions/users/u3/Read/Other",
                                      "DELETE workbooks/wb%2F1/permissions/groups/g-ops/Read/Allow",
                                      put}));
}

// A grantee that only loses privileges is not listed in a PUT (Tableau refuses a grantee without
// capabilities, and with it the whole body), and changes that only take away send no PUT.
TEST_F(WritePlan, RemovalsAloneGiveNoPut) {
  // Covers the three endpoints a removal can go to: the asset's own permissions, the default
  // permissions of a content kind, and, for the kind project, the project's own permissions.
  const auto batches = plan(
      {.default_policies =
           {{.root_asset = kProject,
             .matching_path = "/**",
             .target_type = {"datasource"},
             .users = {{"u1",
                        DefaultPolicyDiffDetails::Modify{.removed_privileges = {"AllowRead"}}}},
             .groups = {{"Sales",
                         DefaultPolicyDiffDetails::Modify{.removed_privileges = {"DenyWrite"}}}}},
            {.root_asset = kProject,
             .matching_path = "/**",
             .target_type = {"project"},
             .users = {{"u2",
                        DefaultPolicyDiffDetails::Modify{.removed_privileges = {"AllowWrite"}}}}}},
       .policies = {{.asset = kWorkbook,
                     .users = {{"u1", remove({"AllowRead"})},
                               {"u2", modify({}, {"AllowRead", "AllowWrite"})}},
                     .groups = {{"Ops", modify({}, {"AllowRead"})}}}}});
  // The two privileges u2 loses give two DELETEs in set order, Read before Write. The exact
  // vectors here and below also prove that no PUT follows.
  EXPECT_EQ(
      shown(batches.third),
      (std::vector<std::string>{"DELETE workbooks/wb%2F1/permissions/users/u1/Read/Allow",
                                "DELETE workbooks/wb%2F1/permissions/users/u2/Read/Allow",
                                "DELETE workbooks/wb%2F1/permissions/users/u2/Write/Allow",
                                "DELETE workbooks/wb%2F1/permissions/groups/g-ops/Read/Allow"}));
  EXPECT_EQ(shown(batches.second),
            (std::vector<std::string>{
                "DELETE projects/p1/default-permissions/datasources/users/u1/Read/Allow",
                "DELETE projects/p1/default-permissions/datasources/groups/g-sales/Write/Deny",
                "DELETE projects/p1/permissions/users/u2/Write/Allow"}));
}

TEST_F(WritePlan, AnAssetMissingFromTheCualIndexStopsThePlan) {
  // A cual that several assets share is dropped from the index, so it lands here too.
  const core::model::cual::Cual shared("tableau://host@sales/Finance/Twin?type=workbook");
  // This message stands alone, without the "problem generating plan for" prefix that other default
  // policy errors carry, even when the asset is the root of a default policy.
  const std::string message =
      "unable to find Tableau asset " + shared.to_string() +
      " in the saved environment (fetch again; an asset whose locator another asset shares "
      "cannot be changed)";
  EXPECT_EQ(thrown([&] {
              plan({.policies = {{.asset = shared, .users = {{"u1", add({"AllowRead"})}}}}});
            }),
            message);
  // The diff has no users and no groups and must still fail, so the root is resolved even when
  // there is no grantee to write. Unlike a missing group, a missing asset also stops an apply.
  EXPECT_EQ(thrown([&] {
              build_apply_requests(client_, environment_,
                                   {.default_policies = {{.root_asset = shared,
                                                          .matching_path = "/**",
                                                          .target_type = {"workbook"}}}});
            }),
            message);
}

// The metadata travels inside the state of each grantee, next to its privileges. That is how two
// grantees of one default policy can disagree on the content permissions, which later tests depend
// on.
DefaultPolicyDiffDetails default_add(std::set<std::string> privileges,
                                     core::model::Metadata metadata = {}) {
  return DefaultPolicyDiffDetails::Add{
      .state = {.privileges = std::move(privileges), .metadata = std::move(metadata)}};
}

TEST_F(WritePlan, DefaultPolicyOnContentKinds) {
  // The target is "view" but the requests go to the workbooks endpoint. The diff mixes a
  // modification, an addition and a removal to show that the deletes of users and groups both
  // precede the PUT, whatever order the grantees come in.
  const auto batches =
      plan({.default_policies = {
                {.root_asset = kProject,
                 .matching_path = "/**",
                 .target_type = {"view"},
                 .users = {{"u1",
                            DefaultPolicyDiffDetails::Modify{.removed_privileges = {"AllowRead"}}}},
                 .groups = {{"New", default_add({"AllowRead"})},
                            {"Sales", DefaultPolicyDiffDetails::Remove{
                                          .state = {.privileges = {"DenyWrite"}}}}}}}});
  // The body holds "permissions" alone; the "workbook" object seen in the PUT on a single workbook
  // has no counterpart for default permissions.
  EXPECT_EQ(
      shown(batches.second),
      (std::vector<std::string>{
          "DELETE projects/p1/default-permissions/workbooks/users/u1/Read/Allow",
          "DELETE projects/p1/default-permissions/workbooks/groups/g-sales/Write/Deny",
          R"(PUT projects/p1/default-permissions/workbooks {"permissions":{"granteeCapabilities":[)"
          R"({"capabilities":{"capability":[{"mode":"Allow","name":"Read"}]},)"
          R"("group":{"id":"<group_id name for new group: New>"}}]}})"}));
}

// Default policies for workbooks reach views, and those for views are set on workbooks: each is
// said as it is built, naming the project in a plan, the policy for views not in an apply.
TEST_F(WritePlan, DefaultPoliciesForWorkbooksAndViewsAreSaidWhenBuilt) {
  // One grantee with an addition is enough for each kind to give something to write. Only the
  // target kind varies, so any difference in the events comes from it.
  const auto for_kind = [](const char* kind) {
    return LocalDefaultPolicyDiff{.root_asset = kProject,
                                  .matching_path = "/**",
                                  .target_type = {kind},
                                  .groups = {{"Sales", default_add({"AllowRead"})}}};
  };
  // The kind "project" is included as the silent case: three policies go in and two events are
  // expected.
  const LocalConnectorDiffs diffs{
      .default_policies = {for_kind("workbook"), for_kind("view"), for_kind("project")}};
  const std::string root = kProject.to_string();
  (void)plan(diffs);
  EXPECT_EQ(fixtures::tableau_events(said_),
            (fixtures::Events{events::WorkbookDefaultsReachViews{.root = root},
                              events::ViewDefaultsAppliedToWorkbooks{.root = root}}));
  // Without clearing, the events of the plan would still be in the sink and the next comparison
  // would see four instead of two.
  said_.events.clear();
  (void)build_apply_requests(client_, environment_, diffs);
  // The event for workbooks still carries the root here; the one for views has none.
  EXPECT_EQ(fixtures::tableau_events(said_),
            (fixtures::Events{events::WorkbookDefaultsReachViews{.root = root},
                              events::ViewDefaultsAppliedToWorkbooks{.root = std::nullopt}}));
}

TEST_F(WritePlan, DefaultPolicyOnProjectsSetsTheProjectsPermissionsAndContentPermissions) {
  // The value is expected to reach the request unchanged, as
  // "contentPermissions":"LockedToProject".
  const core::model::Metadata locked = {{"Tableau Content Permissions", "LockedToProject"}};
  // u1 and Ops carry the same metadata, which is allowed and gives one update of the project.
  // Sales carries none, which does not count as a disagreement. The path is written "**" without a
  // slash to show that this form also works through a whole plan.
  const auto batches = plan(
      {.default_policies = {
           {.root_asset = kProject,
            .matching_path = "**",
            .target_type = {"project"},
            .users = {{"u1", default_add({"AllowRead"}, locked)},
                      {"u2",
                       DefaultPolicyDiffDetails::Remove{.state = {.privileges = {"AllowWrite"}}}}},
            .groups = {{"Ops", default_add({"AllowWrite"}, locked)},
                       {"Sales", default_add({"AllowRead"})}}}}});
  // The order is deletes, then the PUT of the capabilities, then the PUT on the project itself.
  // The last goes to "projects/p1" without "/permissions", because content permissions are a
  // property of the project and not of a grantee.
  EXPECT_EQ(
      shown(batches.second),
      (std::vector<std::string>{
          "DELETE projects/p1/permissions/users/u2/Write/Allow",
          R"(PUT projects/p1/permissions {"permissions":{"granteeCapabilities":[)"
          R"({"capabilities":{"capability":[{"mode":"Allow","name":"Read"}]},"user":{"id":"u1"}},)"
          R"({"capabilities":{"capability":[{"mode":"Allow","name":"Write"}]},"group":{"id":"g-ops"}},)"
          R"({"capabilities":{"capability":[{"mode":"Allow","name":"Read"}]},"group":{"id":"g-sales"}}]}})",
          R"(PUT projects/p1 {"project":{"contentPermissions":"LockedToProject"}})"}));
}

TEST_F(WritePlan, ContentPermissionsOfOtherKindsAreIgnored) {
  // The values "A" and "B" differ, which would stop a plan for the kind project. For workbooks
  // they are neither compared nor sent.
  const auto batches = plan(
      {.default_policies = {
           {.root_asset = kProject,
            .matching_path = "/**",
            .target_type = {"workbook"},
            .users = {
                {"u1", default_add({"AllowRead"}, {{"Tableau Content Permissions", "A"}})},
                {"u2", default_add({"AllowRead"}, {{"Tableau Content Permissions", "B"}})}}}}});
  // One request means that both users share a PUT and that no update of the project follows it.
  // The assertion also guards the index below.
  ASSERT_EQ(batches.second.size(), 1u);
  EXPECT_TRUE(
      shown(batches.second[0]).starts_with("PUT projects/p1/default-permissions/workbooks "));
}

TEST_F(WritePlan, DefaultPoliciesThatCannotBeWrittenStopThePlan) {
  // The prefix names the root asset, so a failure in a plan with many default policies can be
  // traced to the one that caused it.
  const std::string context = "problem generating plan for " + kProject.to_string();
  struct Case {
    const char* label;
    LocalDefaultPolicyDiff diff;
    std::string message;
  };
  // The first two cases have no grantees, so the root and the target kind are checked regardless
  // of what would be written. The first root is in the index, which makes it fail for being a
  // workbook and not for being missing. In the third, the disagreement is between a user and a
  // group, so the comparison spans both maps.
  const std::vector<Case> cases = {
      {"root is a workbook",
       {.root_asset = kWorkbook, .matching_path = "/**", .target_type = {"workbook"}},
       "problem generating plan for " + kWorkbook.to_string() +
           ": default permissions can only be set at the project level"},
      {"unknown target kind",
       {.root_asset = kProject, .matching_path = "/**", .target_type = {"dashboard"}},
       context + ": invalid asset type: dashboard"},
      {"content permissions differ",
       {.root_asset = kProject,
        .matching_path = "/**",
        .target_type = {"project"},
        .users = {{"u1", default_add({"AllowRead"},
                                     {{"Tableau Content Permissions", "LockedToProject"}})}},
        .groups = {{"Ops", default_add({"AllowRead"},
                                       {{"Tableau Content Permissions", "ManagedByOwner"}})}}},
       context + ": Tableau Content Permissions must match for all default policies originating "
                 "from a given asset"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(thrown([&] { plan({.default_policies = {c.diff}}); }), c.message) << c.label;
    // Unlike missing groups, these problems stop both builders with the same message, so no
    // separate flag is needed here.
    EXPECT_EQ(thrown([&] {
                build_apply_requests(client_, environment_, {.default_policies = {c.diff}});
              }),
              c.message)
        << c.label;
  }
}

TEST(DefaultPolicyPath, OnlyTheDoubleStarWithAnySlashesAroundIt) {
  // With the slashes at both ends taken away, each of these leaves exactly "**"; their number on
  // either side does not matter.
  for (const char* path : {"/**", "**", "//**//", "**/", "///**"}) {
    EXPECT_NO_THROW(check_default_policy_path(path)) << path;
  }
  for (const char* path : {"*", "/*", "/**/x", "", "/", "/* *", "/***"}) {
    EXPECT_EQ(thrown([&] { check_default_policy_path(path); }),
              std::string("illegal path for connector-managed default policy: got ") + path +
                  ", expected /**")
        << path;
  }
}

TEST_F(WritePlan, AWrongPathNamesTheRootAndThePathAsWritten) {
  EXPECT_EQ(thrown([&] {
              plan({.default_policies = {{.root_asset = kProject,
                                          .matching_path = "/**/x/",
                                          .target_type = {"workbook"}}}});
            }),
            "problem generating plan for " + kProject.to_string() +
                ": illegal path for connector-managed default policy: got /**/x/, expected /**");
}

// A project's own permissions are both its policies and its default policies for the kind
// project: one removal that shows as both is planned once; one that only the default shows stays.
TEST_F(WritePlan, AProjectPermissionRemovedAsPolicyAndDefaultIsDeletedOnce) {
  // The default policy loses ProjectLeader and Read, the policy loses ProjectLeader. Built
  // separately, they would give three DELETEs, two of them with the same url; the second of those
  // would ask to delete a permission already gone.
  const auto batches =
      plan({.default_policies = {{.root_asset = kProject,
                                  .matching_path = "/**",
                                  .target_type = {"project"},
                                  .users = {{"u1",
                                             DefaultPolicyDiffDetails::Remove{
                                                 .state = {.privileges = {"AllowProjectLeader",
                                                                          "AllowRead"}}}}}}},
            .policies = {{.asset = kProject, .users = {{"u1", remove({"AllowProjectLeader"})}}}}});
  // The second and third batches are joined because the test leaves open which of them keeps the
  // shared request. UnorderedElementsAre also fixes the count at two, so a repeated DELETE fails
  // it.
  std::vector<std::string> all = shown(batches.second);
  for (const auto& request : shown(batches.third)) all.push_back(request);
  EXPECT_THAT(all, ::testing::UnorderedElementsAre(
                       "DELETE projects/p1/permissions/users/u1/ProjectLeader/Allow",
                       "DELETE projects/p1/permissions/users/u1/Read/Allow"));
}

TEST_F(WritePlan, StepsKeepTheirOrderWithinABatch) {
  // One change of each sort, so each step gives exactly one request. Memberships and default
  // policies share the second batch, and that is where the order within a batch shows.
  const auto batches =
      plan({.groups = {{"New", LocalGroupDiffDetails::Add{}}},
            .users = {{.user = "u1", .groups_added = {"Sales"}}},
            .default_policies = {{.root_asset = kProject,
                                  .matching_path = "/**",
                                  .target_type = {"flow"},
                                  .users = {{"u1", default_add({"AllowRead"})}}}},
            .policies = {{.asset = kWorkbook, .users = {{"u1", add({"AllowRead"})}}}}});
  // The sizes are asserted first, since indexing a shorter batch would be undefined behaviour.
  ASSERT_EQ(batches.first.size(), 1u);
  ASSERT_EQ(batches.second.size(), 2u);
  EXPECT_TRUE(shown(batches.second[0]).starts_with("POST groups/g-sales/users"));
  EXPECT_TRUE(shown(batches.second[1]).starts_with("PUT projects/p1/default-permissions/flows"));
  ASSERT_EQ(batches.third.size(), 1u);
  EXPECT_TRUE(shown(batches.third[0]).starts_with("PUT workbooks/wb%2F1/permissions"));
}

TEST_F(WritePlan, LinesShowTheWholeUrlAndTheSortedIndentedBody) {
  // The group "<A>" is neither saved nor created in this plan, so its placeholder is used, with
  // the angle brackets encoded as %3C and %3E. The membership belongs to the second batch and the
  // removal to the third, which gives the order of the lines.
  const auto lines = plan_lines(
      plan({.users = {{.user = "u1", .groups_added = {"<A>"}}},
            .policies = {{.asset = kWorkbook, .users = {{"u1", remove({"AllowRead"})}}}}}));
  const std::string site = "https://" + fake_.server_name() + "/api/3.16/sites/site-1/";
  // A request with a body prints "body:" and the JSON indented by two spaces, with no newline at
  // the end. One without a body ends right after the newline that follows its url.
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "POST " + site + "groups/group_id_for_new_group_%3CA%3E/users?pageSize=1000\n" +
              "body:\n{\n  \"user\": {\n    \"id\": \"u1\"\n  }\n}",
          "DELETE " + site + "workbooks/wb%2F1/permissions/users/u1/Read/Allow?pageSize=1000\n"}));
}

}  // namespace
}  // namespace corbel::tableau::write
