#pragma once
// A Snowflake project (see snowflake_project.hpp) that also has a Tableau connector "tab" on a
// loopback fake site and a dbt connector "shop" reading dbt_project/ of the project.

#include <nlohmann/json.hpp>
#include <string>

#include "e2e/snowflake_project.hpp"
#include "fakes/tableau_fake.hpp"
#include "support/test_support.hpp"

namespace corbel::test {

class ThreeConnectorProject : public SnowflakeProject {
 protected:
  // Writes the configuration of "sf" and "tab" and adds the credentials of "tab" (signing in
  // with the token "ci" and `secret`, which the fake must accept).
  void write_snowflake_and_tableau(const std::string& secret) {
    write_config("\n  sf:\n    type: snowflake\n  tab:\n    type: tableau\n");
    auto credentials = nlohmann::json::parse(read_text(credentials_path()));
    add_tableau_credentials(credentials, secret);
    write_credentials(credentials.dump());
  }

  // Writes the configuration of the three connectors and adds the credentials of "tab" (as
  // above) and of "shop".
  void write_three_connectors(const std::string& secret) {
    write_config(
        "\n  sf:\n    type: snowflake\n  tab:\n    type: tableau\n  shop:\n    type: dbt\n");
    auto credentials = nlohmann::json::parse(read_text(credentials_path()));
    add_tableau_credentials(credentials, secret);
    credentials["shop"] = {{"project_dir", (project_ / "dbt_project").string()},
                           {"snowflake_account", "XY12345"}};
    write_credentials(credentials.dump());
  }

  TableauFake tableau_;

 private:
  void add_tableau_credentials(nlohmann::json& credentials, const std::string& secret) const {
    credentials["tab"] = {{"server_name", tableau_.server_name()},
                          {"site_name", "sales"},
                          {"login_method", "personal_access_token"},
                          {"token_name", "ci"},
                          {"secret", secret}};
  }
};

}  // namespace corbel::test
