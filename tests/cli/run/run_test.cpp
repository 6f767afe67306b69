/*
 * Calls the program's top level in process, with a callback in place of real publishing, and
 * checks exit codes against the usage events handed over. Each test starts in an empty temporary
 * working directory, so commands find no project unless the test writes corbel_config.yaml first.
 * The callback keeps each event and notes whether a configuration came with it, and can then throw
 * to imitate a failed publication.
 */
#include "cli/run.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/error.hpp"
#include "support/scoped_environment.hpp"
#include "support/test_support.hpp"

namespace corbel::cli {
namespace {

using usage_stats::UsageEvent;

// Runs the top level in a temporary working directory and records the usage events it sends.
class TopLevelRun : public ::testing::Test {
 protected:
  // Puts the program name in front, since run() takes the full argument list. The callback records
  // before it may throw, so a failed publication still leaves its event in events_.
  int run_with(std::vector<std::string> args) {
    args.insert(args.begin(), "corbel");
    return run(args, [this](UsageEvent event, const std::optional<core::project::CorbelConfig>& c) {
      events_.push_back(std::move(event));
      configs_seen_.push_back(c.has_value());
      if (fail_publish_) throw corbel::Error("network down");
    });
  }

  test::TempDir dir_;
  // Must stay below dir_: members are initialised in order of declaration and this one needs the
  // path. It is also destroyed first, while the directory still exists.
  test::ScopedWorkingDirectory in_dir_{dir_.path()};
  std::vector<UsageEvent> events_;
  std::vector<bool> configs_seen_;
  bool fail_publish_ = false;
};

// The event goes out even though the run ends as a usage error, unlike the unknown command and
// unknown flag in the next test.
TEST_F(TopLevelRun, NoArgumentsSendsDefaultEventThenExits2) {
  EXPECT_EQ(run_with({}), 2);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<usage_stats::InvokedDefault>(events_[0]));
}

TEST_F(TopLevelRun, HelpAndUsageErrorsSendNothing) {
  EXPECT_EQ(run_with({"--help"}), 0);
  EXPECT_EQ(run_with({"help", "rename"}), 0);
  EXPECT_EQ(run_with({"bogus"}), 2);
  EXPECT_EQ(run_with({"--version"}), 2);
  EXPECT_TRUE(events_.empty());
}

// Exit codes are ignored here because many of these commands cannot succeed without a project;
// only the event matters. Flags must reach its fields: "diff -f" gives true, and "subgraph"
// without -d reports depth 1.
TEST_F(TopLevelRun, EventPerSubcommand) {
  struct Case {
    std::vector<std::string> args;
    UsageEvent expected;
  } cases[] = {
      {{"new"}, usage_stats::InvokedNew{}},
      {{"add"}, usage_stats::InvokedAdd{}},
      {{"bootstrap", "-n"}, usage_stats::InvokedBootstrap{true, false}},
      {{"dev"}, usage_stats::InvokedDev{}},
      {{"rename", "user", "a", "b"}, usage_stats::InvokedRename{usage_stats::NodeType::User}},
      {{"remove", "group", "g"}, usage_stats::InvokedRemove{usage_stats::NodeType::Group}},
      {{"diff", "-f"}, usage_stats::InvokedDiff{true}},
      {{"plan"}, usage_stats::InvokedPlan{false}},
      {{"apply", "--no-fetch"}, usage_stats::InvokedApply{true}},
      {{"explore", "-b", "x"}, usage_stats::InvokedExplore{}},
      {{"subgraph", "-i", "x"}, usage_stats::InvokedSubgraph{1}},
      {{"subgraph", "-i", "x", "-d", "3"}, usage_stats::InvokedSubgraph{3}},
      {{"fetch"}, usage_stats::InvokedFetch{}},
  };
  for (const auto& c : cases) {
    // The fixture lives for the whole loop, so the events of the previous command have to go
    // before the count is checked.
    events_.clear();
    run_with(c.args);
    ASSERT_EQ(events_.size(), 1u) << c.args[0];
    EXPECT_EQ(events_[0], c.expected) << c.args[0];
  }
}

// The command fetches connector a alone, yet the event reports the types of a, b and c. Two
// snowflake connectors give two entries, so duplicates must not be merged.
TEST_F(TopLevelRun, FetchListsEveryConfiguredConnectorType) {
  test::write_text(dir_ / "corbel_config.yaml",
                   "version: '0.0.1'\nname: p\nconnectors:\n  a:\n    type: snowflake\n"
                   "  b:\n    type: snowflake\n  c:\n    type: tableau\n");
  run_with({"fetch", "-c", "a"});
  ASSERT_EQ(events_.size(), 1u);
  auto* fetch = std::get_if<usage_stats::InvokedFetch>(&events_[0]);
  // get_if gives null when the event is of another kind; stopping here keeps the next line from
  // dereferencing it.
  ASSERT_NE(fetch, nullptr);
  auto types = fetch->connector_types;
  // Sorted so that the test does not depend on the order in which connectors are listed.
  std::sort(types.begin(), types.end());
  EXPECT_EQ(types, (std::vector<std::string>{"snowflake", "snowflake", "tableau"}));
  EXPECT_TRUE(configs_seen_[0]);
}

TEST_F(TopLevelRun, FailedPublicationDoesNotChangeTheOutcome) {
  fail_publish_ = true;
  EXPECT_EQ(run_with({"dev"}), 1);  // no project here: the loading error decides
  EXPECT_EQ(run_with({"--help"}), 0);
}

// The unclosed bracket makes the YAML unreadable. The event is still handed over once, with an
// empty configuration, so a broken file does not stop the report.
TEST_F(TopLevelRun, InvalidConfigurationMeansNone) {
  test::write_text(dir_ / "corbel_config.yaml", "name: [\n");
  run_with({"dev"});
  ASSERT_EQ(configs_seen_.size(), 1u);
  EXPECT_FALSE(configs_seen_[0]);
}

}  // namespace
}  // namespace corbel::cli
