// `corbel fetch` on a project with a Tableau connector, against the loopback HTTPS fake. The
// site's records are saved in the connector's data directory; turning them into graph nodes is
// not part of the connector yet, so the graph holds no Tableau nodes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "fakes/tableau_fake.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

class TableauFetch : public test::ProjectWithHome {
 protected:
  void SetUp() override {
    fake_.accept_token("ci", "pat-secret-e2e-91");
    auto& site = fake_.site();
    site.users = {test::tableau_user_item("u1", "alice", "Viewer")};
    site.groups = {test::tableau_group_item("g1", "Finance")};
    site.group_members = {{"g1", {"u1"}}};
    site.projects = {test::tableau_project_item("p1", "Finance")};
    site.workbooks = {test::tableau_workbook_item("w1", "Rev", "p1")};
    write_config("\n  tab:\n    type: tableau\n");
    write_credentials("tab:\n  server_name: \"" + fake_.server_name() +
                      "\"\n  site_name: sales\n  login_method: personal_access_token\n"
                      "  token_name: ci\n  secret: pat-secret-e2e-91\n");
  }

  test::ProcessResult fetch() {
    return corbel({"fetch"}, {{"SSL_CERT_FILE", fake_.ca_bundle_path().string()}});
  }
  std::filesystem::path env_file() const { return project_ / ".data/tab/tableau_env.json"; }

  test::TableauFake fake_;
};

TEST_F(TableauFetch, SavesTheSiteIntoTheConnectorsDataDirectory) {
  const auto result = fetch();
  ASSERT_EQ(result.exit_code, 0) << result.out << result.err;
  const auto saved = nlohmann::json::parse(test::read_text(env_file()));
  EXPECT_EQ(saved["users"]["u1"]["name"], "alice");
  EXPECT_EQ(saved["groups"]["g1"]["includes"][0]["id"], "u1");
  EXPECT_EQ(saved["workbooks"]["w1"]["name"], "Rev");
  EXPECT_EQ(saved["cual_id_map"].size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(project_ / ".data/corbel_graph"));
  for (const auto* text : {&result.out, &result.err}) {
    EXPECT_EQ(text->find("pat-secret-e2e-91"), std::string::npos);
    EXPECT_EQ(text->find(fake_.token()), std::string::npos);
  }
}

TEST_F(TableauFetch, AFailedListFailsTheFetchAndKeepsTheSavedSite) {
  const auto first = fetch();
  ASSERT_EQ(first.exit_code, 0) << first.out << first.err;
  const std::string before = test::read_text(env_file());

  fake_.control({.route = "projects", .status = 500, .body = "{}"});
  const auto failed = fetch();
  EXPECT_EQ(failed.exit_code, 1) << failed.out << failed.err;
  EXPECT_NE(failed.err.find("fetching the Tableau site failed"), std::string::npos) << failed.err;
  EXPECT_EQ(test::read_text(env_file()), before);
}

TEST_F(TableauFetch, AnInvalidTokenIsReportedWithItsMessage) {
  write_credentials("tab:\n  server_name: \"" + fake_.server_name() +
                    "\"\n  site_name: sales\n  login_method: personal_access_token\n"
                    "  token_name: ci\n  secret: stale\n");
  const auto result = fetch();
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("The personal access token you provided for Tableau is invalid."),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(std::filesystem::exists(env_file()));
}

}  // namespace
}  // namespace corbel
