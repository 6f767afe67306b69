// The text of a group diff: its lines and their colours.

#include <gtest/gtest.h>

#include <string>

#include "cli/render/diff_text.hpp"
#include "common/console.hpp"
#include "core/config/users/group_diff_fixtures.hpp"

namespace corbel::cli::render {
namespace {

using console::green;
using console::red;
using console::yellow;
using core::config::users::fixtures::add;
using core::config::users::fixtures::modify;
using core::config::users::fixtures::remove;
using core::translate::GroupDiff;
using core::translate::NodeName;

TEST(GroupDiffText, LinesAndColours) {
  const NodeName a = NodeName::group("a", "sf");
  const NodeName x = NodeName::group("x", "sf");
  const NodeName y = NodeName::group("y", "sf");
  const struct {
    std::string label;
    GroupDiff diff;
    std::string text;
  } cases[] = {
      {"add with members", add(a, {x, y}),
       green("+ group: sf::a\n") + "  member of:\n" + green("    + sf::x\n") +
           green("    + sf::y\n")},
      {"add without members", add(a), green("+ group: sf::a\n")},
      {"remove", remove(a), red("- group: sf::a\n")},
      {"modify", modify(a, {x}, {y}),
       yellow("~ group: ") + yellow("sf::a") + "\n  member of:\n" + green("    + sf::x\n") +
           red("    - sf::y\n")},
      {"modify with only removed members", modify(a, {}, {x, y}),
       yellow("~ group: ") + yellow("sf::a") + "\n  member of:\n" + red("    - sf::x\n") +
           red("    - sf::y\n")},
      {"modify without member changes", modify(a, {}, {}),
       yellow("~ group: ") + yellow("sf::a") + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(format_group_diff(c.diff), c.text);
  }
  if (console::colour_enabled()) {
    EXPECT_EQ(format_group_diff(modify(a, {x}, {})),
              "\x1b[33m~ group: \x1b[0m\x1b[33msf::a\x1b[0m\n  member of:\n"
              "\x1b[32m    + sf::x\n\x1b[0m");
  } else {
    EXPECT_EQ(format_group_diff(modify(a, {x}, {})), "~ group: sf::a\n  member of:\n    + sf::x\n");
  }
}

// Names from the platform are shown with their control characters escaped, between the
// report's own colours.
TEST(GroupDiffNames, ControlCharactersAreEscaped) {
  const NodeName evil = NodeName::group("E\x1b]0;t\x07\x1b[8mH\nI", "sf");
  const NodeName member = NodeName::group("M\x1b[2K", "sf");
  EXPECT_EQ(format_group_diff(add(evil, {member})),
            green("+ group: sf::E\\u{1b}]0;t\\u{7}\\u{1b}[8mH\\nI\n") + "  member of:\n" +
                green("    + sf::M\\u{1b}[2K\n"));
  EXPECT_EQ(format_group_diff(modify(evil, {}, {member})),
            yellow("~ group: ") + yellow("sf::E\\u{1b}]0;t\\u{7}\\u{1b}[8mH\\nI") +
                "\n  member of:\n" + red("    - sf::M\\u{1b}[2K\n"));
}

}  // namespace
}  // namespace corbel::cli::render
