// The explore web UI in a real browser: `corbel explore` serves a project fetched from the
// loopback Snowflake fake, and headless Chromium (driven by web/tests/browser.mjs) walks its
// pages: search, user, group, tag and asset pages with their panels and tab addresses, paging,
// sorting, the CSV export, markup and formula-like names, pages for ids of another kind, failed
// API calls and an unknown address, with no console errors and no request to another host. It
// also counts the calls a node page makes as its tabs are opened, runs axe-core on every page and
// tab, and follows the keyboard: focus on each new page's heading, Enter in the search box.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <tuple>

#include "snowflake_project.hpp"
#include "support/background_process.hpp"

namespace corbel {
namespace {

using namespace std::chrono_literals;
using test::BackgroundProcess;

class ExploreInBrowser : public test::SnowflakeProject {
 protected:
  void SetUp() override {
    test::SnowflakeProject::SetUp();
    test::FakeAccount account = small_account();
    // More than one page of assets, a group whose name is markup and groups whose names begin
    // like spreadsheet formulas.
    for (int i = 1; i <= 12; ++i) {
      const std::string name = "ITEM_" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      account.objects.push_back({"SALES", "PUBLIC", name, "TABLE"});
    }
    account.roles.push_back("<i>QUOTED</i>");
    account.role_grants.push_back({"<i>QUOTED</i>", "USER", "ALICE"});
    for (const char* name : {"=SUM(1,2)", "+ADMINS", "-ADMINS", "@ADMINS"}) {
      account.roles.push_back(name);
    }
    // READER may use the schema, so that it reaches ORDERS; a user before alice in the account's
    // listing reads it too, so that the asset's users come from the API out of name order.
    account.grants.push_back({"USAGE", "SCHEMA", "SALES", "", "PUBLIC", "READER"});
    account.users.insert(account.users.begin(),
                         {"ZED", "Zed", "Roe", "zed@example.com", "ZED", "Zed", false});
    account.role_grants.push_back({"READER", "USER", "ZED"});
    fake_.set_account(account);

    // A second connector of the same platform holding an asset of the same name,
    // SALES.PUBLIC.ORDERS, that alice reads.
    test::FakeAccount other;
    other.users = {{"ALICE", "Alice", "Doe", "alice@example.com", "ALICE", "Alice", false}};
    other.roles = {"READER"};
    other.role_grants = {{"READER", "USER", "ALICE"}};
    other.databases = {"SALES"};
    other.schemas = {{"SALES", "PUBLIC"}};
    other.objects = {{"SALES", "PUBLIC", "ORDERS", "TABLE"}};
    other.grants = {{"SELECT", "TABLE", "SALES", "PUBLIC", "ORDERS", "READER"},
                    {"USAGE", "SCHEMA", "SALES", "", "PUBLIC", "READER"},
                    {"USAGE", "DATABASE", "SALES", "", "SALES", "READER"}};
    other_fake_.set_account(other);
    other_fake_.require_token(key_.public_pem, "ab67890", "CORBEL", "SHA256:fp=");
    write_config("\n  sf:\n    type: snowflake\n  sf2:\n    type: snowflake\n");
    nlohmann::json creds = nlohmann::json::object();
    for (const auto& [name, account_name, url] :
         {std::tuple{"sf", "xy12345", fake_.url()},
          std::tuple{"sf2", "ab67890", other_fake_.url()}}) {
      creds[name] = {{"account", account_name},
                     {"user", "CORBEL"},
                     {"role", "CORBEL_ADMIN"},
                     {"warehouse", "WH"},
                     {"private_key", key_.private_pem},
                     {"public_key_fp", "SHA256:fp="},
                     {"url", url}};
    }
    write_credentials(creds.dump());
    test::write_text(project_ / "tags/tags.yaml",
                     "finance:\n  description: Finance data\n  pass_through_hierarchy: true\n"
                     "  apply_to:\n    - sf::SALES/PUBLIC/ORDERS\n");
  }

  test::SnowflakeFake other_fake_;
};

TEST_F(ExploreInBrowser, PagesPanelsPagingAndExport) {
  auto fetch = corbel({"fetch"});
  ASSERT_EQ(fetch.exit_code, 0) << fetch.out << fetch.err;

  test::RunOptions options;
  options.cwd = project_.path();
  options.env = {{"HOME", home_.path().string()}, {"BROWSER", "true"}};
  BackgroundProcess explore(CORBEL_BINARY, {"explore"}, options);
  static const std::regex serving(
      R"(corbel_explore: Serving Corbel explore on (http://127\.0\.0\.1:\d+))");
  std::string url;
  test::eventually(
      [&] {
        std::smatch m;
        const std::string err = explore.err();
        if (std::regex_search(err, m, serving)) url = m[1].str();
        return !url.empty() || !explore.running();
      },
      60s);
  ASSERT_FALSE(url.empty()) << explore.out() << explore.err();

  const char* shots_env = std::getenv("CORBEL_SCREENSHOT_DIR");
  const std::string shots = shots_env != nullptr ? shots_env : (project_ / "screenshots").string();
  test::RunOptions node;
  node.cwd = std::string(CORBEL_SOURCE_DIR) + "/web";
  node.env = {{"HOME", home_.path().string()}};
  node.timeout_seconds = 240;
  auto run = test::run_process("/usr/bin/env", {"node", "tests/browser.mjs", url, shots}, node);
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("all checks passed"), std::string::npos) << run.out << run.err;

  explore.send_signal(SIGTERM);
  explore.wait(10s);
}

}  // namespace
}  // namespace corbel
