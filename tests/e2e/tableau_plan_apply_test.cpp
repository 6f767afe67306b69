// Plan and apply on a Tableau site through the built binary against the loopback HTTPS fake:
// fetch, bootstrap, edits of the project files (a user joins a group, a group may read a
// workbook, a default permission on a project), the plan of exactly those requests, an apply
// that sends exactly them, and no drift after a new fetch.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/tableau_project.hpp"
#include "fakes/tableau_fake.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using ::testing::HasSubstr;
using json = nlohmann::json;

// SetUp uses this secret twice: the fake accepts it for the token name "ci", and the credentials
// file carries it. The two must agree or the binary cannot sign in. The 409 test also checks that
// it is never printed.
constexpr const char* kPlanApplySecret = "pat-secret-e2e-57";

// The fake lives in the test process while each run() starts the binary anew, so what one command
// leaves for the next is in the project files. Tests can therefore edit those files, change the
// site or script an answer between two commands, and read afterwards what the fake received.
class TableauPlanApply : public test::ProjectWithHome {
 protected:
  void SetUp() override {
    fake_.accept_token("ci", kPlanApplySecret);
    {
      auto site = fake_.site();
      site->users = {test::tableau_user_item("u1", "alice", "Viewer"),
                     test::tableau_user_item("u2", "bob", "Creator")};
      site->groups = {test::tableau_group_item("g1", "Finance"),
                      test::tableau_group_item("g2", "Ops")};
      // Ops starts with no members and alice is in Finance only, so adding Ops to her file asks
      // for exactly one new membership, u1 in g2.
      site->group_members = {{"g1", {"u1"}}, {"g2", {}}};
      site->projects = {test::tableau_project_item("p1", "Finance")};
      auto workbook = test::tableau_workbook_item("w1", "Rev", "p1");
      workbook["owner"]["luid"] = "u2";
      site->workbooks = {workbook};
      // Here the key is content type, then asset id. Only Finance (g1) may read Rev, which makes a
      // grant to Ops a real change.
      site->permissions = {{"workbooks/w1", json::array({test::tableau_grantee_entry(
                                                "group", "g1", {{"Read", "Allow"}})})}};
      // Here the key is the other way round: project id, then content type. Data sources have no
      // default permissions yet, so the later edit adds their first.
      site->default_permissions = {{"p1/workbooks", json::array({test::tableau_grantee_entry(
                                                        "group", "g1", {{"Read", "Allow"}})})}};
    }
    // The name "tab" must match the key in the credentials file, the prefix in tab::Ops and the
    // folder assets/tab.
    write_config("\n  tab:\n    type: tableau\n");
    write_credentials(test::tableau_token_credentials(fake_, kPlanApplySecret));
  }

  // Adds a policy that lets Ops read to the asset file `path`.
  void give_ops_read(const std::string& path) const {
    const std::string entry = "  - {groups: [tab::Ops], privileges: [AllowRead]}\n";
    const std::string text = read(path);
    // A file without the section gets one at its end. A file that has it gets the entry as its
    // first item, because a second "policies:" key would repeat a key of the same YAML mapping.
    if (text.find("policies:\n") == std::string::npos) {
      write(path, text + "policies:\n" + entry);
    } else {
      edit(path, "policies:\n", "policies:\n" + entry);
    }
  }

  test::ProcessResult run(std::vector<std::string> args) {
    // SSL_CERT_FILE makes the binary accept the fake's certificate. NO_COLOR keeps colour codes
    // out of the output, which the exact text matches and the search for a raw escape byte rely
    // on.
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", fake_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }
  // "METHOD route" of the writes the fake received.
  std::vector<std::string> writes() const { return test::tableau_writes(fake_); }

  test::TableauFake fake_;
};

using test::kNoDrift;

TEST_F(TableauPlanApply, FetchBootstrapEditPlanApplyAndNoDrift) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // This is the baseline: drift already present here would add requests to the plan that the edits
  // below did not cause.
  r = run({"diff"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(kNoDrift));

  // alice joins Ops; Ops may read the workbook Rev; Ops gets read on the data sources of Finance.
  edit("users/alice@example.com.yaml", "  - tab::Finance\n", "  - tab::Finance\n  - tab::Ops\n");
  const std::string rev = "assets/tab/Finance (project)/Rev (workbook)/Rev (workbook).yaml";
  give_ops_read(rev);
  // The new entry goes directly under the heading and leaves the fetched workbook default in
  // place, so only the datasources route gets a PUT.
  edit("assets/tab/Finance (project)/Finance (project).yaml", "default policies:\n",
       "default policies:\n  - path: /**\n    target type: datasource\n"
       "    connector-managed: true\n    groups:\n      - tab::Ops\n    privileges:\n"
       "      - AllowRead\n");

  r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string site = "https://" + fake_.server_name() + "/api/3.16/sites/site-1/";
  // The POST is matched with its whole body. The PUT texts stop at "body:"; for the workbook, the
  // content is checked later on the request the fake received.
  const std::vector<std::string> planned = {
      "POST " + site +
          "groups/g2/users?pageSize=1000\n  body:\n  {\n    \"user\": {\n"
          "      \"id\": \"u1\"\n    }\n  }",
      "PUT " + site + "projects/p1/default-permissions/datasources?pageSize=1000\n  body:\n",
      "PUT " + site + "workbooks/w1/permissions?pageSize=1000\n  body:\n",
  };
  for (const auto& text : planned) EXPECT_THAT(r.out, HasSubstr(text)) << r.out;
  EXPECT_EQ(r.out.find(fake_.token()), std::string::npos);

  // Without this, the records of the first fetch would be counted too, and the size of 2 expected
  // below for the workbook's permissions route would not hold.
  fake_.reset_records();
  r = run({"apply", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("3 successful requests\n0 failed requests"));
  // The three writes may arrive in any order.
  EXPECT_THAT(writes(),
              ::testing::UnorderedElementsAre("POST groups/g2/users",
                                              "PUT projects/p1/default-permissions/datasources",
                                              "PUT workbooks/w1/permissions"));
  const auto put = fake_.requests_to("workbooks/w1/permissions");
  ASSERT_EQ(put.size(), 2u);  // the write, then the fetch that follows the apply
  // The body names only the new grantee g2, not g1, which already has Read. That the old grant
  // survives is shown by the diff after the new fetch.
  EXPECT_EQ(json::parse(put[0].body)["permissions"]["granteeCapabilities"],
            json::parse(R"([{"group":{"id":"g2"},"capabilities":{"capability":[)"
                        R"({"name":"Read","mode":"Allow"}]}}])"));

  // A new fetch agrees, and a second apply sends nothing.
  r = run({"diff", "-f"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::EndsWith(kNoDrift));
  // The three writes of the first apply are still recorded and would make the empty check fail.
  fake_.reset_records();
  r = run({"apply"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(writes(), ::testing::IsEmpty());
}

TEST_F(TableauPlanApply, AnApplyWithAFailedRequestExitsOneAfterItsSummary) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  edit("users/alice@example.com.yaml", "  - tab::Finance\n", "  - tab::Finance\n  - tab::Ops\n");
  // The answer is set after the fetch and for POST only. The membership is the single change,
  // hence 0 successful and 1 failed.
  fake_.control({.method = "POST",
                 .route = "groups/g2/users",
                 .status = 403,
                 .body = R"({"error":{"summary":"Forbidden","detail":"not allowed here"}})"});
  r = run({"apply", "-n"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("0 successful requests\n1 failed requests"));
  EXPECT_THAT(r.out + r.err,
              HasSubstr("HTTP error (403 Forbidden) for url (https://" + fake_.server_name() +
                        "/api/3.16/sites/site-1/groups/g2/users?pageSize=1000): not allowed here"));
  EXPECT_THAT(r.err, HasSubstr("failed request: POST /api/3.16/sites/site-1/groups/g2/users -- "
                               "error: HTTP error (403 Forbidden)"));
  EXPECT_EQ((r.out + r.err).find(fake_.token()), std::string::npos);
}

TEST_F(TableauPlanApply, AFailedRequestIsReportedWithWhatWasSentAndTheSitesMessage) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  // A group that exists only in the file makes one POST to groups, the request answered with 409
  // below.
  write("groups/groups.yaml", read("groups/groups.yaml") + "- name: tab::Audit\n");
  // The site's message holds an escape sequence that would turn the terminal red.
  fake_.control(
      {.method = "POST",
       .route = "groups",
       .status = 409,
       .body =
           R"({"error":{"summary":"Conflict","detail":"A group named \u001b[31mAudit exists"}})"});
  r = run({"apply", "-n"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("0 successful requests\n1 failed requests"));
  EXPECT_THAT(r.err,
              HasSubstr("failed request: POST /api/3.16/sites/site-1/groups -- error: HTTP error "
                        "(409 Conflict) for url (https://" +
                        fake_.server_name() +
                        "/api/3.16/sites/site-1/groups?pageSize=1000): A group named "
                        "\\u{1b}[31mAudit exists\n"))
      << r.out;
  EXPECT_EQ((r.out + r.err).find('\x1b'), std::string::npos);
  EXPECT_EQ((r.out + r.err).find(fake_.token()), std::string::npos);
  EXPECT_EQ((r.out + r.err).find(kPlanApplySecret), std::string::npos);
}

TEST_F(TableauPlanApply, NoWriteReachesACualThatNamesTwoAssets) {
  // A second workbook called Rev in the same project: both have one cual.
  fake_.site()->workbooks.push_back(test::tableau_workbook_item("w9", "Rev", "p1"));
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string rev = "assets/tab/Finance (project)/Rev (workbook)/Rev (workbook).yaml";
  give_ops_read(rev);

  // The cual is built from names, not ids, so w1 and w9 both become Finance/Rev?type=workbook.
  // "sales" is the site name from the credentials.
  const std::string refused = "unable to find Tableau asset tableau://" + fake_.server_name() +
                              "@sales/Finance/Rev?type=workbook in the saved environment";
  // Cleared once before both commands, so the last check covers the plan as well as the apply.
  fake_.reset_records();
  r = run({"plan"});
  // A plan without the site's changes would pass for the whole plan: it fails, with the cause.
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr("could not plan the changes of the connector tab"));
  EXPECT_THAT(r.err, HasSubstr("Unable to generate plan for Tableau"));
  EXPECT_THAT(r.err, HasSubstr(refused));
  // Nothing of a partial plan may reach the standard output either.
  EXPECT_EQ(r.out.find("PUT "), std::string::npos) << r.out;
  r = run({"apply", "-n"});
  EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
  EXPECT_THAT(r.err, HasSubstr(refused));
  EXPECT_THAT(writes(), ::testing::IsEmpty());
}

}  // namespace
}  // namespace corbel
