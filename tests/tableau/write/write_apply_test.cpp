// Apply against the loopback fake: the batches' order, group ids of groups made in the same run,
// the failures that fail one write only, the messages of error answers and the bound on writes
// in flight.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "tableau/tableau_events.hpp"
#include "tableau/tableau_fake_site.hpp"
#include "tableau/write/plan_text.hpp"
#include "tableau/write/write_requests.hpp"

namespace corbel::tableau::write {
namespace {

using core::connectors::LocalGroupDiffDetails;
using core::connectors::PolicyDiffDetails;
using core::model::cual::Cual;

// Runs whole sets of diffs against the loopback fake and checks the summary, the requests that
// arrived and the state left on the site. `build_apply_requests` turns diffs into batches of
// deferred writes, and `run_future_batches` runs one batch after another, with the writes inside a
// batch running concurrently. Group creations come first because memberships and permissions need
// the new ids; group deletions come last and depend on the success of the rest. Some tests call a
// single write directly to see its exception, which a batch run would turn into a failure count.
const core::model::cual::Cual kSalesWorkbook("tableau://host@sales/Finance/Sales?type=workbook");

class WriteApply : public fixtures::WithTableauFake {
 protected:
  // The group is stored under its id, while diffs name it "Sales", so the two differ on purpose.
  // Signing in is itself a request to the fake; the reset at the end drops it, and without that
  // the tests which expect no requests, or an exact list, would fail.
  WriteApply() : client_(signed_in()) {
    environment_.groups["g-sales"] = model::Group{.id = "g-sales", .name = "Sales"};
    environment_.cual_id_map[kSalesWorkbook] = {.asset_type = model::TableauAssetType::Workbook,
                                                .id = "wb1"};
    fake_.reset_records();
  }

  // The environment is read when the requests are built, so a test has to add its groups and
  // assets to `environment_` before calling this.
  core::connectors::ApplyResult apply(const LocalConnectorDiffs& diffs) {
    return run_future_batches(build_apply_requests(client_, environment_, diffs));
  }

  // "METHOD <route>" of every request the fake received, in arrival order.
  std::vector<std::string> received() const {
    std::vector<std::string> out;
    for (const auto& record : fake_.requests()) out.push_back(record.method + " " + record.route);
    return out;
  }

  client::TableauRestClient client_;
  model::Environment environment_;
};

TEST_F(WriteApply, EmptyDiffsSendNothing) {
  const auto outcome = apply({});
  EXPECT_EQ(outcome.summary, "0 successful requests\n0 failed requests");
  EXPECT_TRUE(fake_.requests().empty());
}

// Five requests come from these diffs: one creation, two membership changes, one removal of Write
// and one PUT. The PUT carries both the Read that u1 gains and the Read of the new group, since
// they concern the same workbook.
TEST_F(WriteApply, NewGroupIdsReachTheLaterBatchesAndPermissionsComeLast) {
  fake_.site()->permissions["workbooks/wb1"] =
      nlohmann::json::array({test::tableau_grantee_entry("user", "u1", {{"Write", "Allow"}})});
  const auto outcome = apply(
      {.groups = {{"New", LocalGroupDiffDetails::Add{}}},
       .users = {{.user = "u1", .groups_added = {"New"}, .groups_removed = {"Sales"}}},
       .policies = {
           {.asset = kSalesWorkbook,
            .users = {{"u1", PolicyDiffDetails::Modify{.added = {.privileges = {"AllowRead"}},
                                                       .removed = {.privileges = {"AllowWrite"}}}}},
            .groups = {{"New", PolicyDiffDetails::Add{.state = {.privileges = {"AllowRead"}}}}}}}});
  EXPECT_EQ(outcome.summary, "5 successful requests\n0 failed requests");
  const auto order = received();
  ASSERT_EQ(order.size(), 5u);
  // Only the borders between batches are fixed: request 0 is the creation, 1 and 2 are
  // memberships, 3 and 4 are permissions. Each slice is therefore sorted before it is compared.
  EXPECT_EQ(order[0], "POST groups");
  // Each batch runs concurrently: its requests may arrive in any order.
  std::vector<std::string> second(order.begin() + 1, order.begin() + 3);
  std::sort(second.begin(), second.end());
  EXPECT_EQ(second, (std::vector<std::string>{"DELETE groups/g-sales/users/u1",
                                              "POST groups/created-group-1/users"}));
  std::vector<std::string> third(order.begin() + 3, order.end());
  std::sort(third.begin(), third.end());
  EXPECT_EQ(third,
            (std::vector<std::string>{"DELETE workbooks/wb1/permissions/users/u1/Write/Allow",
                                      "PUT workbooks/wb1/permissions"}));
  const auto put = fake_.requests_to("workbooks/wb1/permissions");
  ASSERT_EQ(put.size(), 1u);
  // The id exists only once the fake has answered the creation, so finding it here shows that the
  // body was completed during the run and not when the batches were built.
  EXPECT_NE(put[0].body.find(R"("group":{"id":"created-group-1"})"), std::string::npos)
      << put[0].body;
  EXPECT_EQ(fake_.site()->group_members["created-group-1"], std::vector<std::string>{"u1"});
}

// Tableau ignores a PUT of a capability the grantee holds in either mode, so a change of mode
// ends as planned only when the old mode is gone before the new one is sent, for users and
// groups, on assets and in defaults, both ways.
TEST_F(WriteApply, AChangeOfModeRemovesTheOldModeBeforeAddingTheNew) {
  const Cual project("tableau://host@sales/Finance?type=project");
  environment_.cual_id_map[project] = {.asset_type = model::TableauAssetType::Project, .id = "p1"};
  // User and group start in opposite modes, and the defaults below mirror them, so that one run
  // covers Allow to Deny and Deny to Allow for both kinds of grantee.
  fake_.site()->permissions["workbooks/wb1"] =
      nlohmann::json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Allow"}}),
                             test::tableau_grantee_entry("group", "g-sales", {{"Read", "Deny"}})});
  fake_.site()->default_permissions["p1/workbooks"] =
      nlohmann::json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Deny"}}),
                             test::tableau_grantee_entry("group", "g-sales", {{"Read", "Allow"}})});
  const auto flip = [](std::string from, std::string to) {
    return PolicyDiffDetails::Modify{.added = {.privileges = {std::move(to)}},
                                     .removed = {.privileges = {std::move(from)}}};
  };
  using core::connectors::DefaultPolicyDiffDetails;
  // A second helper is needed because default policies list privileges directly, while asset
  // policies wrap them in a state.
  const auto default_flip = [](std::string from, std::string to) {
    return DefaultPolicyDiffDetails::Modify{.added_privileges = {std::move(to)},
                                            .removed_privileges = {std::move(from)}};
  };
  const auto outcome =
      apply({.default_policies = {{.root_asset = project,
                                   .matching_path = "/**",
                                   .target_type = {.value = "workbook"},
                                   .users = {{"u1", default_flip("DenyRead", "AllowRead")}},
                                   .groups = {{"Sales", default_flip("AllowRead", "DenyRead")}}}},
             .policies = {{.asset = kSalesWorkbook,
                           .users = {{"u1", flip("AllowRead", "DenyRead")}},
                           .groups = {{"Sales", flip("DenyRead", "AllowRead")}}}}});
  // Two targets with three requests each: a removal for the user, a removal for the group and one
  // PUT for both.
  EXPECT_EQ(outcome.summary, "6 successful requests\n0 failed requests");
  EXPECT_EQ(fake_.site()->permissions["workbooks/wb1"],
            nlohmann::json::array(
                {test::tableau_grantee_entry("user", "u1", {{"Read", "Deny"}}),
                 test::tableau_grantee_entry("group", "g-sales", {{"Read", "Allow"}})}));
  EXPECT_EQ(
      fake_.site()->default_permissions["p1/workbooks"],
      nlohmann::json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Allow"}}),
                             test::tableau_grantee_entry("group", "g-sales", {{"Read", "Deny"}})}));
  // Each PUT arrived after both removals of its target.
  const auto order = received();
  // A request that never arrived gets the position `order.size()`, behind all real ones. A missing
  // removal therefore fails the comparisons below, while a missing PUT would show in the summary
  // and the site's state checked above.
  const auto at = [&](const std::string& request) {
    return std::find(order.begin(), order.end(), request) - order.begin();
  };
  const auto put = at("PUT workbooks/wb1/permissions");
  EXPECT_LT(at("DELETE workbooks/wb1/permissions/users/u1/Read/Allow"), put);
  EXPECT_LT(at("DELETE workbooks/wb1/permissions/groups/g-sales/Read/Deny"), put);
  const auto default_put = at("PUT projects/p1/default-permissions/workbooks");
  EXPECT_LT(at("DELETE projects/p1/default-permissions/workbooks/users/u1/Read/Deny"), default_put);
  EXPECT_LT(at("DELETE projects/p1/default-permissions/workbooks/groups/g-sales/Read/Allow"),
            default_put);
}

// Deleting a group takes its members and permissions with it; a request that still named the
// group would be refused, the group being gone.
TEST_F(WriteApply, ADeletedGroupsMembersAndPermissionsAreNotAskedFor) {
  fake_.site()->groups = {test::tableau_group_item("g-sales", "Sales")};
  fake_.site()->group_members = {{"g-sales", {"u1"}}};
  fake_.site()->permissions["workbooks/wb1"] =
      nlohmann::json::array({test::tableau_grantee_entry("group", "g-sales", {{"Read", "Allow"}})});
  // Four requests are expected: create Sellers, add u1 to it, grant it Read and delete Sales. The
  // diffs also ask to take u1 out of Sales and to remove that group's Read, and these two must
  // produce no request because the deletion covers them.
  const auto outcome = apply(
      {.groups = {{"Sellers", LocalGroupDiffDetails::Add{}},
                  {"Sales", LocalGroupDiffDetails::Remove{}}},
       .users = {{.user = "u1", .groups_added = {"Sellers"}, .groups_removed = {"Sales"}}},
       .policies = {
           {.asset = kSalesWorkbook,
            .groups = {
                {"Sellers", PolicyDiffDetails::Add{.state = {.privileges = {"AllowRead"}}}},
                {"Sales", PolicyDiffDetails::Remove{.state = {.privileges = {"AllowRead"}}}}}}}});
  EXPECT_EQ(outcome.summary, "4 successful requests\n0 failed requests");
  auto order = received();
  std::sort(order.begin(), order.end());
  EXPECT_EQ(order, (std::vector<std::string>{"DELETE groups/g-sales", "POST groups",
                                             "POST groups/created-group-1/users",
                                             "PUT workbooks/wb1/permissions"}));
  EXPECT_EQ(fake_.site()->group_members.count("g-sales"), 0u);
  EXPECT_EQ(fake_.site()->group_members["created-group-1"], std::vector<std::string>{"u1"});
  // No request removed the old group's entry by itself; it went with the group, so only the new
  // group's grant is left.
  EXPECT_EQ(fake_.site()->permissions["workbooks/wb1"],
            nlohmann::json::array(
                {test::tableau_grantee_entry("group", "created-group-1", {{"Read", "Allow"}})}));
}

// A renamed group, Sales to Sellers: the old group is deleted after every other request, and only
// when they all succeeded, so that its member keeps its access at every point of the run; when one
// failed, the deletion is shown as not sent, logged and counted as failed.
TEST_F(WriteApply, ARenamedGroupIsDeletedOnlyOnceEveryOtherRequestSucceeded) {
  struct Case {
    const char* label;
    // The route of the request that fails, if any; "NEW" stands for the new group's id.
    std::string failing;
    std::string summary;
  };
  // One refused request costs two in the count, itself and the withheld deletion, so 4 and 0
  // become 2 and 2. The other write still runs: when the membership fails the permission is set
  // all the same.
  const std::vector<Case> cases = {
      {"every request succeeds", "", "4 successful requests\n0 failed requests"},
      {"the new membership fails", "groups/NEW/users", "2 successful requests\n2 failed requests"},
      {"the new permission fails", "workbooks/wb1/permissions",
       "2 successful requests\n2 failed requests"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    fake_.clear_controls();
    if (!c.failing.empty()) {
      // The fake numbers the groups it creates from 1, one per case here.
      std::string route = c.failing;
      if (const auto at = route.find("NEW"); at != std::string::npos) {
        route.replace(at, 3, "created-group-" + std::to_string(i + 1));
      }
      fake_.control({.method = "", .route = route, .status = 403, .body = "{}"});
    }
    // The successful case deletes the group and changes the workbook's permissions, so the
    // starting state is laid down again for each case.
    fake_.site()->groups = {test::tableau_group_item("g-sales", "Sales")};
    fake_.site()->group_members = {{"g-sales", {"u1"}}};
    const auto sales_read = test::tableau_grantee_entry("group", "g-sales", {{"Read", "Allow"}});
    fake_.site()->permissions["workbooks/wb1"] = nlohmann::json::array({sales_read});
    fake_.reset_records();
    std::vector<std::pair<std::string, core::connectors::ApplyProgress::Ending>> told;
    // Collects each reported text with its ending, in the order told, so that the deletion can be
    // checked to be the last thing reported, whether it was sent or not.
    core::connectors::ApplyProgress progress(
        {}, [&](const std::string& text, core::connectors::ApplyProgress::Ending ending,
                const std::string&) { told.emplace_back(text, ending); });
    test::RecordingSink said;
    const auto outcome = run_future_batches(
        build_apply_requests(
            client_, environment_,
            {.groups = {{"Sales", LocalGroupDiffDetails::Remove{}},
                        {"Sellers", LocalGroupDiffDetails::Add{}}},
             .users = {{.user = "u1", .groups_added = {"Sellers"}, .groups_removed = {"Sales"}}},
             .policies =
                 {{.asset = kSalesWorkbook,
                   .groups =
                       {{"Sellers", PolicyDiffDetails::Add{.state = {.privileges = {"AllowRead"}}}},
                        {"Sales",
                         PolicyDiffDetails::Remove{.state = {.privileges = {"AllowRead"}}}}}}}}),
        progress, said);
    EXPECT_EQ(outcome.summary, c.summary) << c.label;
    const auto order = received();
    const std::string deletion = "DELETE groups/g-sales";
    // Shown as the plan shows it.
    const std::string deletion_text =
        request_plan_text(build_delete_group_request(client_, "g-sales"), PlanUrl::Full);
    // `told.back()` below is undefined on an empty vector, so this has to stop the test and not
    // merely record a failure.
    ASSERT_FALSE(told.empty()) << c.label;
    if (c.failing.empty()) {
      ASSERT_EQ(order.size(), 4u) << c.label;
      EXPECT_EQ(order.back(), deletion) << c.label;
      EXPECT_EQ(told.back().first, deletion_text) << c.label;
      EXPECT_EQ(told.back().second, core::connectors::ApplyProgress::Ending::Succeeded);
      EXPECT_EQ(fake_.site()->group_members.count("g-sales"), 0u) << c.label;
      EXPECT_TRUE(fixtures::tableau_events(said).empty()) << c.label;
    } else {
      EXPECT_EQ(std::count(order.begin(), order.end(), deletion), 0) << c.label;
      // The old group keeps its member and its permission.
      EXPECT_EQ(fake_.site()->group_members["g-sales"], std::vector<std::string>{"u1"}) << c.label;
      const auto kept = fake_.site()->permissions["workbooks/wb1"];
      // Looks for the old entry among others instead of comparing the whole list: when only the
      // membership failed, the new group's grant has already been added beside it.
      EXPECT_NE(std::find(kept.begin(), kept.end(), sales_read), kept.end()) << c.label;
      EXPECT_EQ(told.back().first, deletion_text) << c.label;
      EXPECT_EQ(told.back().second, core::connectors::ApplyProgress::Ending::NotSent) << c.label;
      // The withheld deletion is reported once, as an event of its own, apart from the
      // `WriteFailed` of the request that caused it.
      EXPECT_EQ(fixtures::tableau_events<events::WriteWithheld>(said),
                (std::vector<events::WriteWithheld>{{.shown = deletion_text}}))
          << c.label;
      EXPECT_FALSE(fixtures::tableau_events<events::WriteFailed>(said).empty()) << c.label;
    }
  }
}

TEST_F(WriteApply, AFailedCreationFailsEveryWriteThatNeedsTheGroup) {
  fake_.control({.method = "POST", .route = "groups", .status = 500, .body = "{}"});
  const auto outcome = apply(
      {.groups = {{"New", LocalGroupDiffDetails::Add{}}},
       .users = {{.user = "u1", .groups_added = {"New", "Sales"}}},
       .policies = {
           {.asset = kSalesWorkbook,
            .groups = {{"New", PolicyDiffDetails::Add{.state = {.privileges = {"AllowRead"}}}}}}}});
  // The creation, the membership and the permission of the new group fail; the membership of
  // the saved group goes through.
  EXPECT_EQ(outcome.summary, "1 successful requests\n3 failed requests");
  // The new group's membership and permission fail without being sent, as there is no id to put
  // into their path or body. The creation is listed once, so the 500 did not make the client
  // repeat it.
  EXPECT_EQ(received(), (std::vector<std::string>{"POST groups", "POST groups/g-sales/users"}));
}

TEST_F(WriteApply, GroupsAreLookedUpWhenTheWriteRuns) {
  std::string message;
  try {
    // Deletions of groups sit in `last`, the part run after the other batches. Calling the write
    // directly lets its exception reach the test; "Gone" is in no map, so the lookup fails before
    // anything is sent.
    build_apply_requests(client_, environment_,
                         {.groups = {{"Gone", LocalGroupDiffDetails::Remove{}}}})
        .last.at(0)();
  } catch (const std::exception& e) {
    message = error_text(e);
  }
  EXPECT_EQ(message, "Unable to find group id for Gone");
  EXPECT_TRUE(fake_.requests().empty());
}

TEST_F(WriteApply, ACreationAnswerWithoutATextIdFails) {
  struct Case {
    const char* label;
    std::string body;
    std::string message;
  };
  // All three answers have status 201, so the status alone does not make a creation a success. An
  // id of 7 is found but is not text; a missing `group` is reported with the body attached;
  // "<html>" does not decode at all.
  const std::vector<Case> cases = {
      {"id is a number", R"({"group":{"id":7}})", "unable to get new id for New"},
      {"no group", R"({"x":1})",
       "unable to parse json - no such path exists: Object.group\n{\"x\":1}"},
      {"not JSON", "<html>", "error decoding response body"},
  };
  for (const auto& c : cases) {
    fake_.clear_controls();
    fake_.control({.method = "POST", .route = "groups", .status = 201, .body = c.body});
    // A fresh map for each case, so that the lookup at the end can find only what this creation
    // might have stored.
    const GroupIdMap ids = make_group_id_map(environment_);
    std::string message;
    try {
      create_group(client_, ids, "New");
    } catch (const std::exception& e) {
      message = error_text(e);
    }
    // Only the start is compared, which leaves room for further text after it, such as a parser's
    // own explanation.
    EXPECT_TRUE(message.starts_with(c.message)) << c.label << ": " << message;
    EXPECT_EQ(message.find("created"), std::string::npos) << c.label;
    std::string lookup;
    try {
      ids->get_group_id("New");
    } catch (const std::exception& e) {
      lookup = e.what();
    }
    // A failed creation must leave no entry behind. Later writes for "New" then fail with this
    // lookup error instead of going out with an unusable id.
    EXPECT_EQ(lookup, "Unable to find group id for New") << c.label;
  }
}

TEST_F(WriteApply, ErrorAnswersNameTheStatusAndTheUrlButNeverTheToken) {
  struct Case {
    const char* label;
    int status;
    std::string body;
    std::string suffix;
  };
  // A suffix appears only when the body is JSON and `error.detail` is text. The number 5 as detail
  // and the plain "oops" therefore leave the message ending at the URL.
  const std::vector<Case> cases = {
      {"forbidden with detail", 403,
       R"({"error":{"code":"403004","summary":"Forbidden","detail":"no rights"}})", ": no rights"},
      {"server error without JSON", 500, "oops", ""},
      {"detail that is not text", 404, R"({"error":{"detail":5}})", ""},
      {"unknown status", 499, "", ""},
  };
  const auto request = build_add_user_to_group_request(client_, "g 1", "u1");
  for (const auto& c : cases) {
    fake_.clear_controls();
    fake_.control({.route = "groups/g 1/users", .status = c.status, .body = c.body});
    std::string message;
    try {
      send_write_request(client_, request);
    } catch (const std::exception& e) {
      message = error_text(e);
    }
    const std::string reason(http::reason_phrase(c.status));
    // A status without a known phrase, as 499 here, stands alone in the brackets with no space
    // after it: "HTTP error (499)", against "HTTP error (403 Forbidden)".
    const std::string status = std::to_string(c.status) + (reason.empty() ? "" : " " + reason);
    EXPECT_EQ(message, "HTTP error (" + status + ") for url (" + request.url + ")" + c.suffix)
        << c.label;
    EXPECT_EQ(message.find(fake_.token()), std::string::npos) << c.label;
  }
  EXPECT_EQ(http_error_message({.status = 403, .body = "", .url = "https://h/x"}),
            "HTTP error (403 Forbidden) for url (https://h/x)");
}

// The body is "not json" throughout, so a write sent this way is judged by its status and not by
// what it returns. Creating a group is stricter, because the new id has to be read from the
// answer.
TEST_F(WriteApply, AnyStatusBelowFourHundredIsSuccess) {
  const auto request = build_delete_group_request(client_, "g-sales");
  for (const int status : {200, 201, 202, 204}) {
    fake_.clear_controls();
    fake_.control({.route = "groups/g-sales", .status = status, .body = "not json"});
    EXPECT_NO_THROW(send_write_request(client_, request)) << status;
  }
}

TEST_F(WriteApply, AtMostFiftyWritesOfABatchAreInFlight) {
  // Each added group becomes one membership request, so this one user yields 120 writes in a
  // single batch. The groups go into the environment as well, since otherwise their lookups would
  // fail and nothing would be sent.
  core::connectors::LocalUserDiff diff{.user = "u1"};
  for (int i = 0; i < 120; ++i) {
    const std::string name = "G" + std::to_string(i);
    environment_.groups[name] = model::Group{.id = name, .name = name};
    diff.groups_added.insert(name);
  }
  // Holding the requests until fifty are in flight makes the peak reach the bound without relying
  // on thread timing. The latency keeps requests open long enough for a fifty-first to overlap if
  // the bound were not kept.
  fake_.hold_until_in_flight("/users", 50, std::chrono::seconds(5));
  fake_.set_latency(std::chrono::milliseconds(20));
  const auto outcome = apply({.users = {diff}});
  EXPECT_EQ(outcome.summary, "120 successful requests\n0 failed requests");
  // Equality checks both sides: fewer than 50 would mean the writes were not running side by side
  // as far as allowed, more would mean the bound was broken.
  EXPECT_EQ(fake_.peak_in_flight(), 50);
}

}  // namespace
}  // namespace corbel::tableau::write
