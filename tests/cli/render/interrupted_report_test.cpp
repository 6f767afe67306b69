// The report of an interrupted apply: the counts per connector, then the changes a user must
// check by hand and those that failed.
#include <gtest/gtest.h>

#include <csignal>

#include "cli/render/apply_report.hpp"

namespace corbel::cli::render {
namespace {

constexpr const char* kInterruptedAdvice =
    "The changes that were sent may have taken effect, those of unknown outcome included. Run "
    "`corbel fetch` to read the current state of the platforms, then `corbel plan` to see what "
    "is left to apply.\n";

TEST(InterruptedReport, ListsTheChangesOfUnknownOutcomeAndTheFailedOnesUnderTheCounts) {
  engine::ApplyOutcome outcome;
  outcome.connectors = {
      {.connector = "sf",
       .started = true,
       .counts = {.planned = 4, .sent = 3, .succeeded = 1, .failed = 1},
       .names = {.unknown = {"GRANT ROLE \"ANALYST\" TO USER \"BOB\";"},
                 .failed = {"REVOKE ROLE \"READER\" FROM ROLE \"ANALYST\";\x1b[2J"}},
       .result = std::nullopt},
      {.connector = "tab",
       .started = true,
       .counts = {.planned = 1, .sent = 1, .succeeded = 1, .failed = 0},
       .names = {},
       .result = std::nullopt},
      {.connector = "zz", .started = false, .counts = {}, .names = {}, .result = std::nullopt},
  };
  EXPECT_EQ(interrupted_report(outcome, SIGINT),
            "Apply interrupted by SIGINT: no further changes were sent.\n\n"
            "sf:\n"
            "3 sent: 1 successful, 1 failed, 1 unknown (no answer yet)\n"
            "1 not sent\n"
            "unknown (no answer yet):\n"
            "  GRANT ROLE \"ANALYST\" TO USER \"BOB\";\n"
            "failed:\n"
            "  REVOKE ROLE \"READER\" FROM ROLE \"ANALYST\";\\u{1b}[2J\n"
            "\n"
            "tab:\n"
            "1 sent: 1 successful, 0 failed, 0 unknown (no answer yet)\n"
            "0 not sent\n"
            "\n"
            "zz:\n"
            "not started: nothing sent\n"
            "\n" +
                std::string(kInterruptedAdvice));
}

// The progress a connector keeps names what is in flight until its answer comes.
TEST(ApplyProgressNames, NamedChangesAreUnknownUntilAnsweredAndFailedOnesStayListed) {
  core::connectors::ApplyProgress progress;
  progress.add_planned(3);
  const auto first = progress.start_named("a request not built yet");
  const auto second = progress.start_named("DROP ROLE \"X\";");
  const auto third = progress.start_named("GRANT ROLE \"Y\" TO USER \"U\";");
  ASSERT_TRUE(first && second && third);
  progress.rename(*first, "POST /api/3.16/sites/s1/groups");
  EXPECT_EQ(progress.names().unknown,
            (std::vector<std::string>{"POST /api/3.16/sites/s1/groups", "DROP ROLE \"X\";",
                                      "GRANT ROLE \"Y\" TO USER \"U\";"}));
  progress.failed(*second);
  progress.succeeded(*third);
  EXPECT_EQ(progress.names(),
            (core::connectors::ApplyProgress::Names{.unknown = {"POST /api/3.16/sites/s1/groups"},
                                                    .failed = {"DROP ROLE \"X\";"}}));
  EXPECT_EQ(progress.counts(), (core::connectors::ApplyProgress::Counts{
                                   .planned = 3, .sent = 3, .succeeded = 1, .failed = 1}));

  std::stop_source stop;
  core::connectors::ApplyProgress stopped(stop.get_token());
  stop.request_stop();
  EXPECT_FALSE(stopped.start_named("GRANT ..."));
  EXPECT_EQ(stopped.counts().sent, 0u);
}

}  // namespace
}  // namespace corbel::cli::render
