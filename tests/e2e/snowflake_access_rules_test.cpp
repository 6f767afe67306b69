// Effective permissions as the platform decides them, through the built binary: an account
// answering as current accounts do (account roles' rows "ACCOUNT ROLE", dynamic tables listed as
// flagged tables) with PUBLIC grants, a user's own grant, schema and database future grants and a
// database role's future grant. The explore API shows the cells; bootstrap, plan and apply agree
// with what the account holds.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "explore_process.hpp"
#include "report_texts.hpp"
#include "snowflake_project.hpp"

namespace corbel {
namespace {

using namespace std::chrono_literals;
using test::FakeAccount;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr const char* kPublicReason =
    "Privilege granted to PUBLIC, which every user holds implicitly.";
constexpr const char* kExplicitReason = "Privilege explicitly granted.";

// ALICE holds ANALYST; BOB holds nothing but PUBLIC; CAROL holds a grant of her own.
FakeAccount access_rules_account() {
  FakeAccount a;
  a.users = {{"ALICE", "Alice", "Doe", "alice@example.com", "ALICE", "Alice", false},
             {"BOB", "Bob", "Roe", "bob@example.com", "BOB", "Bob", false},
             {"CAROL", "Carol", "Poe", "carol@example.com", "CAROL", "Carol", false}};
  a.roles = {"PUBLIC", "ANALYST", "READER"};
  a.role_grants = {{"ANALYST", "USER", "ALICE"}};
  a.databases = {"SALES"};
  a.schemas = {{"SALES", "PUBLIC"}, {"SALES", "RAW"}};
  a.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"},
               {"SALES", "PUBLIC", "ITEMS", "TABLE"},
               {"SALES", "PUBLIC", "LIVE", "DYNAMIC_TABLE"},
               {"SALES", "RAW", "EVENTS", "TABLE"}};
  a.grants = {{"USAGE", "DATABASE", "SALES", "", "SALES", "PUBLIC"},
              {"USAGE", "SCHEMA", "SALES", "PUBLIC", "PUBLIC", "PUBLIC"},
              {"SELECT", "TABLE", "SALES", "PUBLIC", "ORDERS", "PUBLIC"},
              {"INSERT", "TABLE", "SALES", "PUBLIC", "ORDERS", "ANALYST"},
              {"SELECT", "TABLE", "SALES", "PUBLIC", "ITEMS", "CAROL", "USER"}};
  a.future_grants = {{"SALES", "", "SELECT", "TABLE", "READER"},
                     {"SALES", "RAW", "INSERT", "TABLE", "ANALYST"},
                     {"SALES", "PUBLIC", "SELECT", "VIEW", "READER", "DATABASE_ROLE"}};
  return a;
}

class SnowflakeAccessRules : public test::SnowflakeProject {
 protected:
  void SetUp() override {
    SnowflakeProject::SetUp();
    fake_.set_account(access_rules_account());
    fake_.set_account_role_rows_current(true);
    fake_.set_table_kind_flags(true);
    fake_.set_strict_statements(true);
  }

  std::vector<std::string> change_statements() const {
    std::vector<std::string> found;
    for (const auto& s : fake_.statements()) {
      if (s.starts_with("GRANT") || s.starts_with("REVOKE")) found.push_back(s);
    }
    return found;
  }
};

// The user's id in the answer of /api/users.
std::string user_id(const nlohmann::json& users, const std::string& name) {
  for (const auto& entry : users) {
    const auto& user = entry.at("User");
    if (user.at("name").at("User") == name) return user.at("id").get<std::string>();
  }
  return "";
}

// Table name -> privilege -> its mode and first reason, of the user's assets in the explore API.
using Cells = std::map<std::string, std::map<std::string, std::pair<std::string, std::string>>>;

Cells table_cells(const nlohmann::json& assets) {
  Cells out;
  for (const auto& entry : assets) {
    const auto& asset = entry.at("node").at("Asset").at("name").at("Asset");
    if (asset.at("asset_type") != "TABLE") continue;
    const auto& path = asset.at("path");
    auto& cell = out[path.back().get<std::string>()];
    for (const auto& p : entry.at("privileges")) {
      cell[p.at("privilege").get<std::string>()] = {p.at("mode").dump(),
                                                    p.at("reasons").at(0).get<std::string>()};
    }
  }
  return out;
}

TEST_F(SnowflakeAccessRules, CellsFollowThePlatformAndTheProjectRoundTrips) {
  auto fetch = corbel({"fetch"});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.out << fetch.err;
  EXPECT_THAT(fetch.out + fetch.err, HasSubstr("skipping 1 object of kind DYNAMIC TABLE"));

  auto server = test::start_explore(project_.path(), home_.path());
  const int port = test::explore_serving_port(*server);
  ASSERT_GE(port, 3000) << server->out() << server->err();
  httplib::Client client("127.0.0.1", port);
  auto users = client.Get("/api/users");
  ASSERT_TRUE(users);
  ASSERT_EQ(users->status, 200);
  const auto users_json = nlohmann::json::parse(users->body);
  auto cells_of = [&](const std::string& name) {
    const std::string id = user_id(users_json, name);
    EXPECT_FALSE(id.empty()) << name << " in " << users->body;
    auto answer = client.Get("/api/user/" + id + "/assets");
    EXPECT_TRUE(answer && answer->status == 200);
    return answer ? table_cells(nlohmann::json::parse(answer->body)) : Cells{};
  };

  struct Case {
    const char* user;
    Cells tables;
  };
  const std::string allow = "\"Allow\"";
  const std::vector<Case> cases = {
      // PUBLIC's SELECT reaches everyone; ALICE's role adds INSERT.
      {"alice@example.com",
       {{"ORDERS", {{"SELECT", {allow, kPublicReason}}, {"INSERT", {allow, kExplicitReason}}}}}},
      {"bob@example.com", {{"ORDERS", {{"SELECT", {allow, kPublicReason}}}}}},
      // CAROL's own grant on ITEMS; no usage on RAW for anyone, and the dynamic table is not read.
      {"carol@example.com",
       {{"ORDERS", {{"SELECT", {allow, kPublicReason}}}},
        {"ITEMS", {{"SELECT", {allow, kExplicitReason}}}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cells_of(c.user), c.tables) << c.user;
  }
  server->send_signal(SIGTERM);
  server->wait(10s);

  // The project written from the graph plans nothing, and applying it sends nothing.
  auto bootstrap = corbel({"bootstrap", "-n"});
  ASSERT_EQ(bootstrap.exit_code, 0) << bootstrap.out << bootstrap.err;
  auto plan = corbel({"plan"});
  ASSERT_EQ(plan.exit_code, 0) << plan.out << plan.err;
  EXPECT_EQ(plan.out, test::kPlanHint + "No changes found\n");
  fake_.reset_records();
  auto apply = corbel({"apply"});
  ASSERT_EQ(apply.exit_code, 0) << apply.out << apply.err;
  EXPECT_THAT(change_statements(), IsEmpty());
  EXPECT_THAT(fake_.rejected_statements(), IsEmpty());
  EXPECT_EQ(fake_.account().grants, access_rules_account().grants);
  EXPECT_EQ(fake_.account().future_grants, access_rules_account().future_grants);
}

}  // namespace
}  // namespace corbel
