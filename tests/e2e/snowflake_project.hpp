#pragma once
// A project with one Snowflake connector "sf" whose credentials point at a loopback fake of the
// Snowflake SQL API holding a small account, run through the built binary with a temporary home.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fakes/snowflake_fake.hpp"
#include "support/project_with_home.hpp"

namespace corbel::test {

class SnowflakeProject : public ProjectWithHome {
 protected:
  // ALICE (alice@example.com) holds ANALYST, which holds READER; READER may read
  // SALES.PUBLIC.ORDERS and use the database SALES.
  static FakeAccount small_account() {
    FakeAccount account;
    account.users = {{"ALICE", "Alice", "Doe", "alice@example.com", "ALICE", "Alice", false}};
    account.roles = {"ANALYST", "READER"};
    account.role_grants = {{"ANALYST", "USER", "ALICE"}, {"READER", "ROLE", "ANALYST"}};
    account.databases = {"SALES"};
    account.schemas = {{"SALES", "PUBLIC"}};
    account.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"}};
    account.grants = {{"SELECT", "TABLE", "SALES", "PUBLIC", "ORDERS", "READER"},
                      {"USAGE", "DATABASE", "SALES", "", "SALES", "READER"}};
    return account;
  }

  void SetUp() override {
    fake_.set_account(small_account());
    fake_.require_token(key_.public_pem, "xy12345", "CORBEL", "SHA256:fp=");

    write_config("\n  sf:\n    type: snowflake\n");
    // JSON is YAML, and keeps the multi-line key intact.
    write_credentials(credentials().dump());
  }

  // The credentials of "sf" that reach the fake.
  nlohmann::json credentials() const {
    return {{"sf",
             {{"account", "xy12345"},
              {"user", "CORBEL"},
              {"role", "CORBEL_ADMIN"},
              {"warehouse", "WH"},
              {"private_key", key_.private_pem},
              {"public_key_fp", "SHA256:fp="},
              {"url", fake_.url()}}}};
  }

  // The groups file and ALICE's user file, saying what the small account holds.
  void write_matching_groups_and_users() const {
    write("groups/groups.yaml",
          "- name: sf::ANALYST\n"
          "  member of: [sf::READER]\n"
          "- name: sf::READER\n");
    write("users/alice.yaml",
          "name: alice@example.com\nidentifiers:\n  sf: ALICE\nmember of: [sf::ANALYST]\n");
  }

  TestRsaKey key_ = generate_test_rsa_key();
  SnowflakeFake fake_;
};

}  // namespace corbel::test
