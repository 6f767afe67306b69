// Tableau's own rules of effective permissions through the built binary, on a site whose
// permission answers list the group entries before the user entries as real sites do: a user's
// own Deny over a group's Allow, one group's Deny over another's Allow, a denied project leader,
// and capabilities of current releases. The cells are read from the explore API; bootstrap then
// plans nothing, and an apply of an edit converges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/explore_process.hpp"
#include "e2e/report_texts.hpp"
#include "e2e/tableau_project.hpp"
#include "fakes/tableau_fake.hpp"
#include "support/background_process.hpp"
#include "support/project_with_home.hpp"

namespace corbel {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using json = nlohmann::json;

constexpr const char* kAccessRulesSecret = "pat-secret-e2e-48";

// Capability -> reasons of one user's allowed cell on one asset.
using AllowedCell = std::map<std::string, std::vector<std::string>>;

class TableauAccessRules : public test::ProjectWithHome {
 protected:
  void SetUp() override {
    fake_.accept_token("ci", kAccessRulesSecret);
    fake_.set_group_entries_first(true);
    {
      auto site = fake_.site();
      site->users = {test::tableau_user_item("u1", "alice", "Creator"),
                     test::tableau_user_item("u2", "bob", "Creator"),
                     test::tableau_user_item("u3", "carol", "Explorer"),
                     test::tableau_user_item("u4", "dave", "Creator")};
      site->groups = {test::tableau_group_item("g1", "Finance"),
                      test::tableau_group_item("g2", "Auditors"),
                      test::tableau_group_item("g3", "Leads")};
      site->group_members = {{"g1", {"u3", "u4"}}, {"g2", {"u4"}}, {"g3", {"u1", "u3"}}};
      site->projects = {test::tableau_project_item("p1", "Finance")};
      auto workbook = test::tableau_workbook_item("w1", "Rev", "p1");
      workbook["owner"]["luid"] = "u2";
      site->workbooks = {workbook};
      auto datasource = test::tableau_content_item("d1", "Orders", "p1");
      datasource["owner"]["id"] = "u2";
      site->datasources = {datasource};
      // Held with the user entries first; the site answers with the group entries first.
      site->permissions = {
          {"projects/p1",
           json::array({test::tableau_grantee_entry("user", "u3", {{"ProjectLeader", "Deny"}}),
                        test::tableau_grantee_entry("group", "g3", {{"ProjectLeader", "Allow"}})})},
          {"workbooks/w1",
           json::array({test::tableau_grantee_entry("user", "u3", {{"Read", "Deny"}}),
                        test::tableau_grantee_entry(
                            "group", "g1",
                            {{"Read", "Allow"}, {"Filter", "Allow"}, {"ExtractRefresh", "Allow"}}),
                        test::tableau_grantee_entry("group", "g2", {{"Filter", "Deny"}})})},
          {"datasources/d1",
           json::array(
               {test::tableau_grantee_entry("user", "u4", {{"PulseMetricDefine", "Allow"}}),
                test::tableau_grantee_entry(
                    "group", "g1", {{"VizqlDataApiAccess", "Allow"}, {"Connect", "Allow"}})})},
      };
    }
    write_config("\n  tab:\n    type: tableau\n");
    write_credentials(test::tableau_token_credentials(fake_, kAccessRulesSecret));
  }

  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args),
                  {{"SSL_CERT_FILE", fake_.ca_bundle_path().string()}, {"NO_COLOR", "1"}});
  }

  // `corbel explore` on the fetched graph, on a port of its own choosing.
  std::unique_ptr<test::BackgroundProcess> start_explore() {
    test::RunOptions options;
    options.cwd = project_.path();
    options.env = {{"HOME", home_.path().string()}, {"BROWSER", "true"}};
    return std::make_unique<test::BackgroundProcess>(
        CORBEL_BINARY, std::vector<std::string>{"explore", "-b", "127.0.0.1:0"}, options);
  }

  // `diff` (with `-f`: after a new fetch) finds no drift, and an apply sends nothing.
  void expect_no_drift_and_nothing_to_apply(std::vector<std::string> diff) {
    auto r = run(std::move(diff));
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_THAT(r.out, ::testing::EndsWith(test::kNoDrift));
    fake_.reset_records();
    r = run({"apply"});
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_THAT(test::tableau_writes(fake_), ::testing::IsEmpty());
  }

  test::TableauFake fake_;
};

json get_json(httplib::Client& client, const std::string& path) {
  auto answer = client.Get(path);
  if (!answer || answer->status != 200) {
    ADD_FAILURE() << "GET " << path << ": " << (answer ? answer->body : "no answer");
    return json::array();
  }
  return json::parse(answer->body);
}

// The name a node summary gives: the email of a user; "<kind>:<path>" for an asset
// ("workbook:Finance/Rev").
std::string summary_name(const json& summary) {
  for (const auto& [kind, fields] : summary.items()) {
    if (!fields.is_object() || !fields.contains("name")) continue;
    for (const auto& [name_kind, name] : fields["name"].items()) {
      if (name.is_string()) return name.get<std::string>();
      if (!name.is_object() || !name.contains("path")) continue;
      std::string text = name.value("asset_type", "") + ":";
      for (const auto& segment : name["path"]) {
        text += (text.back() == ':' ? "" : "/") + segment.get<std::string>();
      }
      return text;
    }
  }
  return summary.dump();
}
std::string summary_id(const json& summary) {
  for (const auto& [kind, fields] : summary.items()) {
    if (fields.is_object() && fields.contains("id")) return fields["id"].get<std::string>();
  }
  return "";
}

// Asset cual -> the user's allowed cell, as `/api/user/<id>/assets` gives it.
std::map<std::string, AllowedCell> allowed_assets(httplib::Client& client,
                                                  const std::string& user_id) {
  std::map<std::string, AllowedCell> out;
  for (const auto& entry : get_json(client, "/api/user/" + user_id + "/assets")) {
    AllowedCell cell;
    for (const auto& privilege : entry["privileges"]) {
      cell[privilege["privilege"].get<std::string>()] =
          privilege["reasons"].get<std::vector<std::string>>();
    }
    out[summary_name(entry["node"])] = cell;
  }
  return out;
}

TEST_F(TableauAccessRules, CellsFollowTableausRulesAndBootstrapPlansNothing) {
  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

  auto explore = start_explore();
  const int port = test::explore_serving_port(*explore);
  ASSERT_NE(port, 0) << explore->out() << explore->err();
  httplib::Client client("127.0.0.1", port);
  client.set_connection_timeout(5);
  std::map<std::string, std::string> user_ids;
  for (const auto& user : get_json(client, "/api/users")) {
    user_ids[summary_name(user)] = summary_id(user);
  }
  ASSERT_EQ(user_ids.size(), 4u) << get_json(client, "/api/users").dump();
  std::map<std::string, std::map<std::string, AllowedCell>> cells;
  for (const auto& [name, id] : user_ids) cells[name] = allowed_assets(client, id);
  explore->send_signal(SIGTERM);
  explore->wait(10s);

  auto find_asset = [&](const std::string& user, const std::string& asset) -> const AllowedCell* {
    const auto found = cells.at(user).find(asset);
    return found == cells.at(user).end() ? nullptr : &found->second;
  };
  const std::string rev = "workbook:Finance/Rev";
  const std::string orders = "datasource:Finance/Orders";
  const std::string leader = "user has the project leader role on Finance";
  const std::string finance = "Permission set explicitly on group Finance.";

  struct Expected {
    const char* label;
    std::string user;
    std::string asset;
    std::map<std::string, std::vector<std::string>> allowed;  // the whole allowed cell
  };
  const std::vector<Expected> table = {
      // Her own Deny of Read wins over Finance's Allow listed before it; her Deny of leadership
      // wins over Leads' Allow, so she holds only what Finance gives her.
      {"own deny over group allow, denied leader",
       "carol@example.com",
       rev,
       {{"Filter", {finance}}, {"ExtractRefresh", {finance}}}},
      // Auditors' Deny of Filter wins over Finance's Allow listed before it.
      {"group deny over group allow",
       "dave@example.com",
       rev,
       {{"Read", {finance}}, {"ExtractRefresh", {finance}}}},
      {"current data source capabilities",
       "dave@example.com",
       orders,
       {{"Connect", {finance}},
        {"VizqlDataApiAccess", {finance}},
        {"PulseMetricDefine", {"Permission set explicitly on user dave@example.com."}}}},
      {"denied leader on the data source",
       "carol@example.com",
       orders,
       {{"Connect", {finance}}, {"VizqlDataApiAccess", {finance}}}},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.label);
    const AllowedCell* cell = find_asset(c.user, c.asset);
    ASSERT_NE(cell, nullptr) << c.user << " " << c.asset << " among "
                             << ::testing::PrintToString(cells.at(c.user));
    EXPECT_EQ(*cell, c.allowed);
  }
  // The allowed leader and the owner hold every capability of the kind, current ones included.
  for (const auto& [user, reason] : std::vector<std::pair<std::string, std::string>>{
           {"alice@example.com", leader},
           {"bob@example.com", "user is the owner of this content"}}) {
    const AllowedCell* workbook = find_asset(user, rev);
    const AllowedCell* source = find_asset(user, orders);
    ASSERT_NE(workbook, nullptr) << user;
    ASSERT_NE(source, nullptr) << user;
    EXPECT_EQ(workbook->size(), 17u) << user;
    EXPECT_EQ(source->size(), 11u) << user;
    EXPECT_EQ(workbook->at("ExtractRefresh"), std::vector<std::string>{reason});
    EXPECT_EQ(source->at("PulseMetricDefine"), std::vector<std::string>{reason});
    EXPECT_EQ(source->at("VizqlDataApiAccess"), std::vector<std::string>{reason});
  }

  // Bootstrap writes the current capabilities into policies that read back and plan nothing.
  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, test::kPlanHint + "No changes found\n");
  expect_no_drift_and_nothing_to_apply({"diff"});

  // Auditors may refresh the data source's extract: one request, and then no drift.
  const std::string orders_file =
      "assets/tab/Finance (project)/Orders (datasource)/Orders (datasource).yaml";
  // The bootstrapped file ends with its policies: one more goes at their end.
  const std::string bootstrapped = read(orders_file);
  ASSERT_THAT(bootstrapped, HasSubstr("      - AllowVizqlDataApiAccess\n"));
  ASSERT_THAT(bootstrapped, ::testing::EndsWith("      - AllowPulseMetricDefine\n"));
  write(orders_file,
        bootstrapped + "  - {groups: [tab::Auditors], privileges: [AllowExtractRefresh]}\n");
  fake_.reset_records();
  r = run({"apply", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("1 successful requests\n0 failed requests"));
  EXPECT_THAT(test::tableau_writes(fake_),
              ::testing::ElementsAre("PUT datasources/d1/permissions"));
  expect_no_drift_and_nothing_to_apply({"diff", "-f"});
}

}  // namespace
}  // namespace corbel
