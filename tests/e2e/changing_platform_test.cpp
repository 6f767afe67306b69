// Platforms that change while a fetch reads them, a Tableau Server as installed (its Metadata API
// off), and a standard output that scripts can keep, through the built binary against the
// loopback fakes. Each row changes a platform during the fetch (or runs it as installed): the
// fetch exits 0 with the graph and the warnings it should have, and bootstrap then plan shows no
// change.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/report_texts.hpp"
#include "e2e/three_connector_project.hpp"
#include "support/test_support.hpp"

namespace corbel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr const char* kChangingSecret = "pat-secret-changing";

// Temporary files of replaced files (".<name>.tmp<n>") anywhere in the project.
std::vector<std::string> temporary_files_below(const std::filesystem::path& dir) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".tmp") != std::string::npos) {
      found.push_back(entry.path().string());
    }
  }
  return found;
}

// Snowflake "sf" holds SALES.PUBLIC and SALES.STAGING; Tableau "tab" holds two workbooks of one
// project with permissions of a user and a group.
class ChangingPlatform : public test::ThreeConnectorProject {
 protected:
  void SetUp() override {
    test::ThreeConnectorProject::SetUp();
    test::FakeAccount account = small_account();
    account.schemas.push_back({"SALES", "STAGING"});
    account.objects.push_back({"SALES", "STAGING", "RAW_ORDERS", "TABLE"});
    account.grants.push_back({"USAGE", "SCHEMA", "SALES", "", "STAGING", "READER"});
    account.grants.push_back({"SELECT", "TABLE", "SALES", "STAGING", "RAW_ORDERS", "READER"});
    fake_.set_account(account);

    tableau_.accept_token("ci", kChangingSecret);
    {
      auto site = tableau_.site();
      site->users = {test::tableau_user_item("u1", "alice", "Viewer"),
                     test::tableau_user_item("u2", "tom", "Creator")};
      site->groups = {test::tableau_group_item("g1", "Finance")};
      site->group_members = {{"g1", {"u1"}}};
      site->projects = {test::tableau_project_item("p1", "Finance")};
      for (const char* id : {"w1", "w2"}) {
        auto workbook = test::tableau_workbook_item(id, std::string("Book ") + id, "p1");
        workbook["owner"]["luid"] = "u2";
        site->workbooks.push_back(workbook);
        site->permissions[std::string("workbooks/") + id] =
            json::array({test::tableau_grantee_entry("group", "g1", {{"Read", "Allow"}})});
      }
      site->permissions["projects/p1"] =
          json::array({test::tableau_grantee_entry("user", "u1", {{"Read", "Allow"}})});
    }
    write_snowflake_and_tableau(kChangingSecret);
  }

 public:
  test::ProcessResult run(std::vector<std::string> args) {
    return corbel(std::move(args), {{"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}});
  }

  // Runs `corbel <args> | <reader>` in the project; gives corbel's exit status and what the
  // reader printed.
  std::pair<int, std::string> run_piped(const std::string& args, const std::string& reader) {
    test::RunOptions options;
    options.cwd = project_.path();
    options.env = {{"HOME", home_.path().string()},
                   {"SSL_CERT_FILE", tableau_.ca_bundle_path().string()}};
    const std::string script = "'" + std::string(CORBEL_BINARY) + "' " + args + " | " + reader +
                               "; echo \"corbel exit ${PIPESTATUS[0]}\"";
    const auto r = test::run_process("/bin/bash", {"-c", script}, options);
    const auto at = r.out.rfind("corbel exit ");
    if (at == std::string::npos) return {-1, r.out + r.err};
    return {std::stoi(r.out.substr(at + 12)), r.out.substr(0, at)};
  }

  using test::ProjectWithHome::read;
  using test::ThreeConnectorProject::fake_;
  using test::ThreeConnectorProject::tableau_;
  std::filesystem::path project_dir() const { return project_.path(); }
};

struct ChangeRow {
  const char* label;
  std::function<void(ChangingPlatform&)> change;
  // Parts of standard error that the fetch must show, each once.
  std::vector<std::string> warnings;
  // Parts the project's files must not hold after bootstrap (left out of the graph), and parts
  // they must hold.
  std::vector<std::string> absent;
  std::vector<std::string> present;
};

class ChangingPlatformRows : public ChangingPlatform,
                             public ::testing::WithParamInterface<ChangeRow> {};

// Every file the bootstrap wrote, joined, for looking things up.
std::string project_text(const std::filesystem::path& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string relative = std::filesystem::relative(entry.path(), dir).string();
    if (!entry.is_regular_file() || relative.starts_with(".data")) continue;
    all += "== " + relative + "\n" + test::read_text(entry.path());
  }
  return all;
}

std::size_t occurrences_in(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The log lines of standard error at error level.
std::vector<std::string> error_log_lines(const std::string& err) {
  static const std::regex error_line(R"(^\d{4}-\d{2}-\d{2}T[0-9:.]+Z +error )");
  std::vector<std::string> found;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_search(line, error_line)) found.push_back(line);
  }
  return found;
}

TEST_P(ChangingPlatformRows, FetchSucceedsWithTheGraphAndWarningsItShouldHaveThenPlansNoChange) {
  const ChangeRow& row = GetParam();
  row.change(*this);

  auto r = run({"fetch"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "") << "standard output carries nothing but the answer";
  for (const auto& warning : row.warnings) {
    EXPECT_EQ(occurrences_in(r.err, warning), 1u) << warning << "\n" << r.err;
  }
  // What the fetch handled (a read refused for an object dropped since its listing) is no error.
  EXPECT_THAT(error_log_lines(r.err), ::testing::IsEmpty()) << r.err;

  r = run({"bootstrap", "-n"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const std::string files = project_text(project_dir());
  for (const auto& part : row.absent) EXPECT_THAT(files, Not(HasSubstr(part))) << part;
  for (const auto& part : row.present) EXPECT_THAT(files, HasSubstr(part)) << part;

  r = run({"plan"});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.out, test::kPlanHint + "No changes found\n") << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangingPlatformRows,
    ::testing::Values(
        ChangeRow{
            "schema_dropped_mid_fetch",
            [](ChangingPlatform& p) {
              p.fake_.set_privilege_lag(true);
              p.fake_.drop_schema_after_listing("SALES", "STAGING");
            },
            {"1 schema dropped after the listing and before its detail read is left out of the "
             "graph (for example \"SALES\".\"STAGING\"); so are the 2 privilege grants that the "
             "account usage view still lists for it"},
            {"STAGING", "RAW_ORDERS"},
            {"ORDERS (TABLE)"}},
        ChangeRow{"workbook_deleted_and_user_added_mid_fetch",
                  [](ChangingPlatform& p) {
                    p.tableau_.change_site_after_lists([](test::TableauFakeSite& site) {
                      test::tableau_delete_item(site, "workbooks", "w2");
                      site.users.push_back(test::tableau_user_item("u9", "zed", "Viewer"));
                      site.permissions["projects/p1"].push_back(
                          test::tableau_grantee_entry("user", "u9", {{"Read", "Allow"}}));
                    });
                  },
                  {"Skipping 1 of the workbooks, deleted since the list was read (for example w2)",
                   "Skipping 1 permission entry of projects whose grantee was not in the users and "
                   "groups lists, added since they were read (for example user u9)"},
                  {"Book w2", "zed"},
                  {"Book w1"}},
        ChangeRow{
            "tableau_server_with_the_metadata_api_off",
            [](ChangingPlatform& p) {
              p.tableau_.set_metadata_api(test::TableauMetadataApi::Disabled);
            },
            {"The Metadata API is off on this Tableau Server: the workbooks are read from the "
             "REST API and lineage is skipped. A server administrator turns it on with `tsm "
             "maintenance metadata-services enable`"},
            {},
            {"Book w1", "Book w2"}}),
    [](const auto& info) { return std::string(info.param.label); });

// `plan -f > f` keeps exactly the plan: the progress, timings and log lines go to standard
// error, also at debug level.
TEST_F(ChangingPlatform, PlanWithFetchPrintsOnlyThePlanOnStandardOutput) {
  ASSERT_EQ(run({"fetch"}).exit_code, 0);
  ASSERT_EQ(run({"bootstrap", "-n"}).exit_code, 0);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"plan", "-f"}, {"-l", "debug", "plan", "-f"}}) {
    const auto r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "No changes found\n") << r.err;
    EXPECT_THAT(r.err, HasSubstr("Fetching sf data"));
  }
  const auto debug = run({"-l", "debug", "plan", "-f"});
  EXPECT_THAT(debug.err, HasSubstr("new graph: starting\n"));
  const auto plain = run({"plan", "-f"});
  EXPECT_THAT(plain.err, Not(HasSubstr("new graph: starting"))) << "timings are debug events";
}

// An output closed while the command runs ends it as a broken pipe is reported, and no
// temporary file outlives it.
TEST_F(ChangingPlatform, AClosedOutputEndsTheCommandWithoutLeavingTemporaryFiles) {
  ASSERT_EQ(run({"fetch"}).exit_code, 0);
  ASSERT_EQ(run({"bootstrap", "-n"}).exit_code, 0);

  const auto [head_status, head_out] = run_piped("plan -f", "head -1");
  EXPECT_TRUE(head_status == 0 || head_status == 141) << head_status;
  EXPECT_EQ(head_out, "No changes found\n");
  EXPECT_EQ(temporary_files_below(project_dir()), std::vector<std::string>{});

  // A reader that is gone before anything is written.
  const auto [closed_status, closed_out] = run_piped("-l debug plan -f", "true");
  EXPECT_EQ(closed_status, 141) << closed_out;
  EXPECT_EQ(temporary_files_below(project_dir()), std::vector<std::string>{});
  const auto after = run({"plan"});
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.out, test::kPlanHint + "No changes found\n") << "the graph is whole";
}

}  // namespace
}  // namespace corbel
