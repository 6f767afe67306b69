// `corbel fetch` and `corbel subgraph` against a loopback fake of the Snowflake SQL API.
#include <gtest/gtest.h>

#include <boost/uuid/uuid_io.hpp>
#include <nlohmann/json.hpp>

#include "core/graph/access_graph.hpp"
#include "e2e/e2e_project.hpp"
#include "fakes/snowflake_fake.hpp"

namespace corbel {
namespace {

using namespace core::access_graph;

class SnowflakeFetch : public test::E2eProject {
 protected:
  void SetUp() override {
    test::FakeAccount account;
    account.users = {{"ALICE", "Alice", "Doe", "alice@example.com", "ALICE", "Alice", false}};
    account.roles = {"ANALYST", "READER"};
    account.role_grants = {{"ANALYST", "USER", "ALICE"}, {"READER", "ROLE", "ANALYST"}};
    account.databases = {"SALES"};
    account.schemas = {{"SALES", "PUBLIC"}};
    account.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"}};
    account.grants = {{"SELECT", "TABLE", "SALES", "PUBLIC", "ORDERS", "READER"},
                      {"USAGE", "DATABASE", "SALES", "", "SALES", "READER"}};
    fake_.set_account(account);
    fake_.require_token(key_.public_pem, "xy12345", "CORBEL", "SHA256:fp=");

    test::write_text(project_ / "corbel_config.yaml",
                     "version: '0.0.1'\nname: demo\nconnectors:\n  sf:\n    type: snowflake\n");
    nlohmann::json creds = {{"sf",
                             {{"account", "xy12345"},
                              {"user", "CORBEL"},
                              {"role", "CORBEL_ADMIN"},
                              {"warehouse", "WH"},
                              {"private_key", key_.private_pem},
                              {"public_key_fp", "SHA256:fp="},
                              {"url", fake_.url()}}}};
    // JSON is YAML, and keeps the multi-line key intact.
    test::write_text(home_ / ".corbel/connectors.yaml", creds.dump());
    std::filesystem::permissions(
        home_ / ".corbel/connectors.yaml",
        std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }

  test::TestRsaKey key_ = test::generate_test_rsa_key();
  test::SnowflakeFake fake_;
};

TEST_F(SnowflakeFetch, FetchSavesTheAccountAndSubgraphShowsTheUsersRoles) {
  auto fetch = corbel({"fetch"});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.out << fetch.err;
  EXPECT_FALSE(fake_.statements().empty());

  auto graph = AccessGraph::deserialize_graph(project_ / ".data/corbel_graph");
  std::optional<NodeId> alice;
  for (const auto& [index, node] : graph.iter_nodes()) {
    if (const auto* user = node.get().get_if<UserAttributes>()) alice = user->id;
  }
  ASSERT_TRUE(alice.has_value());

  auto sub = corbel({"subgraph", "-i", boost::uuids::to_string(*alice), "-d", "2"});
  ASSERT_EQ(sub.exit_code, 0) << sub.err;
  EXPECT_NE(sub.out.find("ANALYST"), std::string::npos) << sub.out;
  EXPECT_NE(sub.out.find("READER"), std::string::npos) << sub.out;
  EXPECT_NE(sub.out.find("MemberOf"), std::string::npos);
}

TEST_F(SnowflakeFetch, PartlyFailedReadsSaveWhatWasReadAndExit1) {
  // The account's privilege grants cannot be read; everything else can.
  fake_.answer_statements("account_usage.grants_to_roles",
                          {403, R"({"code":"003001","message":"Insufficient privileges"})"});
  auto fetch = corbel({"fetch"});
  EXPECT_EQ(fetch.exit_code, 1) << fetch.out << fetch.err;
  EXPECT_NE(fetch.err.find("Error: the fetch was incomplete: 1 read of sf failed"),
            std::string::npos)
      << fetch.err;
  auto graph = AccessGraph::deserialize_graph(project_ / ".data/corbel_graph");
  bool has_user = false;
  for (const auto& [index, node] : graph.iter_nodes()) {
    has_user = has_user || node.get().get_if<UserAttributes>() != nullptr;
  }
  EXPECT_TRUE(has_user);  // what was read is saved
}

}  // namespace
}  // namespace corbel
