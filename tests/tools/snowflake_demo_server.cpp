// A loopback Snowflake SQL API fake holding a small sample account, for scripts/demo. It writes a
// fresh private key to the file named by its first argument, prints the settings a project needs
// and serves until its standard input closes.
//
// Each line of its standard input "register-key <id> <user> <file>" registers the key of <file>
// for <user> of the account, as the account takes an ALTER USER statement: the file holds the
// statement that `corbel new` prints (which names the user itself), a public key or an unencrypted
// private key. It answers "registered <id> <user> <fingerprint>" or "register-failed <id>
// <reason>" on standard output. scripts/demo-servers register-key writes these lines.
#include <sys/stat.h>

#include <boost/uuid/uuid_io.hpp>
#include <fstream>
#include <iostream>
#include <sstream>

#include "core/model/node_name.hpp"
#include "fakes/snowflake_fake.hpp"
#include "fakes/snowflake_fake_keys.hpp"

namespace {

// One "register-key <id> <user> <file>" line: the answer line.
std::string register_key_line(corbel::test::SnowflakeFake& fake, const std::string& line) {
  std::istringstream words(line);
  std::string command, id, user;
  words >> command >> id >> user;
  std::string path;
  std::getline(words >> std::ws, path);
  if (command != "register-key" || id.empty() || user.empty() || path.empty()) {
    return "register-failed " + (id.empty() ? std::string("-") : id) +
           " the line is not \"register-key <id> <user> <file>\"";
  }
  std::ifstream in(path);
  if (!in) return "register-failed " + id + " " + path + " cannot be read";
  std::ostringstream text;
  text << in.rdbuf();
  const auto key = corbel::test::key_registration(text.str(), user);
  if (!key) {
    return "register-failed " + id + " " + path +
           " holds no ALTER USER ... SET RSA_PUBLIC_KEY statement, public key or unencrypted "
           "private key";
  }
  try {
    return "registered " + id + " " + key->user + " " +
           fake.register_public_key(key->user, key->public_pem);
  } catch (const std::exception& error) {
    return "register-failed " + id + " " + error.what();
  }
}

}  // namespace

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
    if (!line.empty()) std::cout << register_key_line(fake, line) << std::endl;
  }
  return 0;
}
