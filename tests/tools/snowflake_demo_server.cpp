// A loopback Snowflake SQL API fake holding a small sample account, for scripts/demo. It writes a
// fresh private key to the file named by its first argument, prints the settings a project needs
// and serves until its standard input closes.
#include <sys/stat.h>

#include <boost/uuid/uuid_io.hpp>
#include <fstream>
#include <iostream>

#include "core/model/node_name.hpp"
#include "fakes/snowflake_fake.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: snowflake_demo_server <private key file>\n";
    return 2;
  }
  corbel::test::FakeAccount account;
  account.users = {
      {"ALICE", "Alice", "Doe", "alice@example.com", "ALICE", "Alice Doe", false},
      {"BOB", "Bob", "Roe", "bob@example.com", "BOB", "Bob Roe", false},
  };
  account.roles = {"ANALYST", "ENGINEER", "READER"};
  account.role_grants = {{"ANALYST", "USER", "ALICE"},
                         {"ENGINEER", "USER", "BOB"},
                         {"READER", "ROLE", "ANALYST"},
                         {"READER", "ROLE", "ENGINEER"}};
  account.databases = {"SALES"};
  account.schemas = {{"SALES", "PUBLIC"}, {"SALES", "STAGING"}};
  account.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"},
                     {"SALES", "PUBLIC", "CUSTOMERS", "TABLE"},
                     {"SALES", "STAGING", "RAW_ORDERS", "TABLE"},
                     {"SALES", "PUBLIC", "ORDER_SUMMARY", "VIEW"}};
  account.grants = {{"USAGE", "DATABASE", "SALES", "", "SALES", "READER"},
                    {"USAGE", "SCHEMA", "SALES", "PUBLIC", "PUBLIC", "READER"},
                    {"SELECT", "TABLE", "SALES", "PUBLIC", "ORDERS", "READER"},
                    {"SELECT", "VIEW", "SALES", "PUBLIC", "ORDER_SUMMARY", "ANALYST"},
                    {"INSERT", "TABLE", "SALES", "STAGING", "RAW_ORDERS", "ENGINEER"}};
  account.future_grants = {{"SALES", "STAGING", "SELECT", "TABLE", "ENGINEER"}};

  auto key = corbel::test::generate_test_rsa_key();
  {
    std::ofstream out(argv[1], std::ios::trunc);
    out << key.private_pem;
  }
  ::chmod(argv[1], 0600);

  corbel::test::SnowflakeFake fake;
  fake.set_account(account);
  fake.require_token(key.public_pem, "demo12345", "CORBEL", "SHA256:demo=");
  auto alice =
      corbel::core::model::node_id_for(corbel::core::model::NodeName::user("alice@example.com"));
  std::cout << "url=" << fake.url() << "\n"
            << "alice_id=" << boost::uuids::to_string(alice) << std::endl;
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
