// The set-up's texts on the terminal: each piece in the style of its kind, in the bytes of the
// console's own styles.

#include "cli/setup/styled_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "../render/colour_rerun.hpp"
#include "common/console.hpp"
#include "core/connectors/setup_questions.hpp"

namespace corbel::cli::setup {
namespace {

namespace connectors = core::connectors;

// Commands are styled twice, the inner style of a literal wrapped in an outer colour, so "/skip"
// ends in two resets when colour is on. The expected texts spell out the codes instead of calling
// the console helpers, which pins the actual bytes.
TEST(StyledSetupText, EachKindInItsStyle) {
  const bool colour = console::colour_enabled();
  // Without colour this returns the bare text, so one table serves both kinds of run.
  const auto in = [&](const char* code, const std::string& text) {
    return colour ? "\x1b[" + std::string(code) + "m" + text + "\x1b[0m" : text;
  };
  struct Case {
    const char* label;
    connectors::SetupText text;
    std::string shown;
  } cases[] = {
      {"plain", "words", "words"},
      {"literal", "run " + connectors::literal("dbt docs"), "run " + in("3", "dbt docs")},
      {"command", connectors::command("/skip") + ".", in("33", in("3", "/skip")) + "."},
      {"note", connectors::note("Note: x") + "\n", in("33", "Note: x") + "\n"},
      {"error", connectors::error_text("Could not connect"), in("31", "Could not connect")},
      {"skip hint", connectors::skip_hint("dbt"),
       "\n\nTo skip dbt setup, enter " + in("33", in("3", "/skip")) +
           ". You can add connectors later by running " + in("33", in("3", "corbel add")) + "."},
  };
  for (const auto& c : cases) EXPECT_EQ(styled(c.text), c.shown) << c.label;
}

// Leaves three spans: "ab", "x" and "y". The two literals are not merged although they are of the
// same kind, and the empty string at the end adds no span.
TEST(StyledSetupText, PlainWordsJoinAndStyledPiecesStayApart) {
  const connectors::SetupText text =
      "a" + std::string("b") + connectors::literal("x") + connectors::literal("y") + "";
  ASSERT_EQ(text.spans().size(), 3u);
  EXPECT_EQ(text.spans()[0],
            (connectors::TextSpan{.kind = connectors::TextKind::Plain, .text = "ab"}));
  EXPECT_EQ(text.plain(), "abxy");
  EXPECT_TRUE(connectors::SetupText("").spans().empty());
}

// Runs the suite above again in a process with colour. The filter needs a dot right after
// StyledSetupText, so this test is not selected and cannot start itself again. The expected count
// of 2 has to follow when a test is added to that suite.
TEST(StyledSetupTextInColour, TheTestsPassWithColourCodes) {
  if (console::colour_enabled()) GTEST_SKIP() << "this run colours already";
  const auto result = test::rerun_in_colour("StyledSetupText.*");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("[  PASSED  ] 2 tests."), std::string::npos) << result.out;
}

}  // namespace
}  // namespace corbel::cli::setup
