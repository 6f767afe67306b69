// The diff report's sections and the indentation of planned changes.

#include "cli/render/diff_report.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/render/diff_text.hpp"

namespace corbel::cli::render {
namespace {

using core::model::NodeName;
using core::translate::GlobalDiffs;

// The adjacent literals join into one unbroken rule without a line break, so each expected text
// adds its own.
const std::string kRule =
    "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"
    "\u2500"
    "\u2500\u2500";

// A section without changes is still printed, so the report has the same four headings in the same
// order.
TEST(DiffReport, EmptySectionsSayNoChangesFound) {
  EXPECT_EQ(diff_report(GlobalDiffs{}),
            "\nUSERS\n" + kRule + "\nNo changes found\n" + "\nGROUPS\n" + kRule +
                "\nNo changes found\n" + "\nPOLICIES\n" + kRule + "\nNo changes found\n" +
                "\nDEFAULT POLICIES\n" + kRule + "\nNo changes found\n");
}

// The expected text calls `format_group_diff` itself, so this test covers only the layout around
// the changes and doesn't break when their wording does.
TEST(DiffReport, ChangesFollowTheirHeadingEachWithAnEmptyLine) {
  GlobalDiffs diffs;
  diffs.groups = {
      {.group = NodeName::group("a", "sf"),
       .connector = "sf",
       .details = core::translate::GroupDiffDetails::Remove{}},
      {.group = NodeName::group("b", "sf"),
       .connector = "sf",
       .details = core::translate::GroupDiffDetails::Remove{}},
  };
  const std::string none = kRule + "\nNo changes found\n";
  EXPECT_EQ(diff_report(diffs), "\nUSERS\n" + none + "\nGROUPS\n" + kRule + "\n" +
                                    render::format_group_diff(diffs.groups[0]) + "\n" +
                                    render::format_group_diff(diffs.groups[1]) + "\n" +
                                    "\nPOLICIES\n" + none + "\nDEFAULT POLICIES\n" + none);
}

TEST(IndentPlanText, IndentsLinesWithContentOnly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  // Lines that are empty or hold only spaces pass through unchanged, and a final line break
  // doesn't start another indented line. The bytes C2 9B are the UTF-8 form of the control
  // character U+009B, so they are escaped as one unit. That literal is split before `1m` because a
  // hex escape takes in every hex digit that follows, and would swallow the 1.
  const std::vector<Case> cases = {
      {"GRANT SELECT ON TABLE x TO ROLE \"R\";", "  GRANT SELECT ON TABLE x TO ROLE \"R\";"},
      {"a\nb\n", "  a\n  b\n"},
      {"a\n\nb", "  a\n\n  b"},
      {"a\n   \nb", "  a\n   \n  b"},
      {"", ""},
      {"\n", "\n"},
      // Control characters from names are escaped; the lines of the change stay lines.
      {"DROP ROLE \"E\x1b]0;t\x07\x1b[2K\r\";", "  DROP ROLE \"E\\u{1b}]0;t\\u{7}\\u{1b}[2K\\r\";"},
      {"PUT /a\nbody:\n{\"name\": \"x\xc2\x9b"
       "1m\"}",
       "  PUT /a\n  body:\n  {\"name\": \"x\\u{9b}1m\"}"},
  };
  for (const auto& c : cases) EXPECT_EQ(indent_plan_text(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace corbel::cli::render
