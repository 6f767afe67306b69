// The texts of the errors that carry records: findings red item by item when the console colours
// text, tags file snippets with their marker always red, and any other error as its message. The
// console decides once per process whether it colours, so the findings tests run a second time in
// a child process of this test program with colouring forced on.

#include "cli/render/error_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "colour_rerun.hpp"
#include "common/console.hpp"
#include "common/error.hpp"
#include "common/error_message.hpp"
#include "core/graph/tags/tags_file.hpp"
#include "support/test_support.hpp"

namespace corbel::cli::render {
namespace {

using core::config::users::FindingsError;
using core::graph::tags::error_snippet;

const std::string kRed = "\x1b[31m";
const std::string kDefaultColour = "\x1b[39m";

// A snippet's marker as the console paints it: red only when it colours.
std::string shown_marker(const std::string& marker) {
  return console::colour_enabled() ? kRed + marker + kDefaultColour : marker;
}

// " - <finding>" as the console paints red: with colour codes only when it colours.
std::string red_item(const std::string& finding) {
  return console::colour_enabled() ? "\x1b[31m - " + finding + "\x1b[0m" : " - " + finding;
}

TEST(ErrorListText, EachItemIsRedWhenTheConsoleColours) {
  EXPECT_EQ(error_list_text({}), "");
  EXPECT_EQ(error_list_text({"first", "second"}), red_item("first") + "\n" + red_item("second"));
}

TEST(ErrorListText, AFindingsErrorIsShownWithItsHeadingAndRedItems) {
  const FindingsError error("invalid user configuration: (2 errors)", {"one", "two"});
  EXPECT_EQ(shown_error_message(error),
            "invalid user configuration: (2 errors)\n" + red_item("one") + "\n" + red_item("two"));
  // Under a context, the whole chain is shown with the item colours.
  try {
    with_context("checking the project", [&] { throw error; });
  } catch (const std::exception&) {
    EXPECT_EQ(render_error(std::current_exception(), shown_error_message),
              "Error: checking the project\n\nCaused by:\n    invalid user configuration: (2 "
              "errors)\n    " +
                  red_item("one") + "\n    " + red_item("two") + "\n");
  }
}

TEST(ErrorListTextInColour, TheFindingsTestsPassWithColourCodes) {
  if (console::colour_enabled()) GTEST_SKIP() << "this run colours already";
  const auto result = test::rerun_in_colour("ErrorListText.*");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("[  PASSED  ] 2 tests."), std::string::npos) << result.out;
}

TEST(ErrorSnippetTextInColour, TheSnippetTestsPassWithColourCodes) {
  if (console::colour_enabled()) GTEST_SKIP() << "this run colours already";
  const auto result = test::rerun_in_colour("ErrorSnippetText.*");
  EXPECT_EQ(result.exit_code, 0) << result.out << result.err;
  EXPECT_NE(result.out.find("[  PASSED  ] 2 tests."), std::string::npos) << result.out;
}

TEST(ErrorSnippetText, ShowsContextLinesAndARedMarker) {
  struct Case {
    std::string name;
    std::string text;
    std::size_t position;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"third line, offset 4", "l0\nl1\nabcdefg\nl3\nl4\nl5\n", 10,
       "3:5\nl0\nl1\nabcdefg\n" + shown_marker("~~~~^") + "\nl3\nl4\n"},
      {"first line", "first\nsecond\nthird\nfourth\n", 0,
       "1:1\n\nfirst\n" + shown_marker("^") + "\nsecond\nthird\n"},
      {"last line without newline", "a\nb\nc: 5", 7,
       "3:4\na\nb\nc: 5\n" + shown_marker("~~~^") + "\n\n"},
      {"invalid UTF-8 is replaced", "x: \xff\xfe\n", 3,
       "1:4\n\nx: \xEF\xBF\xBD\xEF\xBF\xBD\n" + shown_marker("~~~^") + "\n\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_snippet_text(error_snippet(c.text, c.position, 2)), c.shown) << c.name;
  }
}

TEST(ErrorSnippetText, ATagsFileErrorIsShownWithTheRedMarker) {
  try {
    core::graph::tags::parse_tags_file("a:\n5:\n  value: x\n");
    FAIL() << "no error";
  } catch (const std::exception& e) {
    EXPECT_EQ(shown_error_message(e),
              "tag name not a string: 2:1\na:\n5:\n" + shown_marker("^") + "\n  value: x\n\n");
    EXPECT_STREQ(e.what(), "tag name not a string: 2:1\na:\n5:\n^\n  value: x\n\n");
  }
}

TEST(ShownErrorMessage, AnyOtherErrorIsItsMessage) {
  EXPECT_EQ(shown_error_message(Error("plain \x1b[31mtext")), "plain \x1b[31mtext");
  EXPECT_EQ(shown_error_message(std::runtime_error("other")), "other");
}

}  // namespace
}  // namespace corbel::cli::render
