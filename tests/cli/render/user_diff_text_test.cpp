// The text of a user diff: its lines and their colours.

#include <gtest/gtest.h>

#include <string>

#include "cli/render/diff_text.hpp"
#include "common/console.hpp"

namespace corbel::cli::render {
namespace {

using console::green;
using console::red;
using console::yellow;
using core::translate::NodeName;
using core::translate::UserDiff;
using core::translate::UserGroupsDiff;
using core::translate::UserIdentityDiff;

NodeName user(const std::string& name) { return NodeName::user(name); }
// Group names print as connector::name, so group("a", "sf") is expected as sf::a in the diff
// lines.
NodeName group(const std::string& name, const std::string& connector) {
  return NodeName::group(name, connector);
}

// Compares whole strings, so indentation, section order (identity before groups) and which side of
// a colour reset each line break falls on all count. In an added or modified user the heading's
// line break stays outside the colour; in a removed user it sits inside.
TEST(UserDiffText, LinesAndColours) {
  const UserGroupsDiff groups{.added = {group("a", "sf"), group("b", "tab")},
                              .removed = {group("c", "sf")}};
  // The identity part picks the heading: none or Modify gives a yellow "~", Add a green "+",
  // Remove a red "-". Identity lines are indented by two spaces for an added user but by four for
  // a removed or modified one. The second case writes tab before sf and expects sf first, so the
  // order printed does not follow the order written here.
  const struct {
    std::string label;
    UserDiff diff;
    std::string text;
  } cases[] = {
      {"only membership changes",
       {.user = user("ann"), .groups = groups, .identity = std::nullopt},
       yellow("~ user: ") + yellow("ann") + "\n  groups:\n" + green("    + sf::a\n") +
           green("    + tab::b\n") + red("    - sf::c\n")},
      {"added with identities and groups: identity lines two spaces in",
       {.user = user("ann"),
        .groups = UserGroupsDiff{.added = {group("a", "sf")}, .removed = {}},
        .identity = UserIdentityDiff::Add{.identities = {{"tab", "ann"}, {"sf", "ANN"}}}},
       green("+ user: ") + green("ann") + "\n  identity:\n" + green("  + sf: ANN\n") +
           green("  + tab: ann\n") + "  groups:\n" + green("    + sf::a\n")},
      {"added without identities",
       {.user = user("ann"),
        .groups = std::nullopt,
        .identity = UserIdentityDiff::Add{.identities = {}}},
       green("+ user: ") + green("ann") + "\n  identity:\n"},
      {"removed, with a membership diff",
       {.user = user("ann"),
        .groups = UserGroupsDiff{.added = {}, .removed = {group("c", "sf")}},
        .identity = UserIdentityDiff::Remove{.identities = {{"sf", "ANN"}, {"sf", "ANN2"}}}},
       red("- user: ann\n") + "  identity:\n" + red("    - sf: ANN\n") + red("    - sf: ANN2\n") +
           "  groups:\n" + red("    - sf::c\n")},
      {"modified identities, no membership diff",
       {.user = user("ann"),
        .groups = std::nullopt,
        .identity = UserIdentityDiff::Modify{.added = {{"tab", "ann"}}, .removed = {{"sf", "A"}}}},
       yellow("~ user: ") + yellow("ann") + "\n  identity:\n" + green("    + tab: ann\n") +
           red("    - sf: A\n")},
      {"a membership diff with both sets empty still prints its heading",
       {.user = user("ann"), .groups = UserGroupsDiff{}, .identity = std::nullopt},
       yellow("~ user: ") + yellow("ann") + "\n  groups:\n"},
  };
  // Expected texts are built with the same console helpers that colour the output, so this loop
  // holds whether or not colour is on.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(format_user_diff(c.diff), c.text);
  }
  // The table would not notice a change in the helpers themselves, so these two diffs are compared
  // with literal bytes instead.
  const UserDiff added{.user = user("ann"),
                       .groups = std::nullopt,
                       .identity = UserIdentityDiff::Add{.identities = {{"sf", "A"}}}};
  const UserDiff removed{.user = user("ann"),
                         .groups = std::nullopt,
                         .identity = UserIdentityDiff::Remove{.identities = {{"sf", "A"}}}};
  if (console::colour_enabled()) {
    // An added user's heading is two coloured runs, one for the marker and one for the name. A
    // removed user's heading is a single run that takes in its line break, so the reset comes at
    // the start of the next line.
    EXPECT_EQ(format_user_diff(added),
              "\x1b[32m+ user: \x1b[0m\x1b[32mann\x1b[0m\n  identity:\n\x1b[32m  + sf: A\n\x1b[0m");
    EXPECT_EQ(format_user_diff(removed),
              "\x1b[31m- user: ann\n\x1b[0m  identity:\n\x1b[31m    - sf: A\n\x1b[0m");
  } else {
    EXPECT_EQ(format_user_diff(added), "+ user: ann\n  identity:\n  + sf: A\n");
    EXPECT_EQ(format_user_diff(removed), "- user: ann\n  identity:\n    - sf: A\n");
  }
}

}  // namespace
}  // namespace corbel::cli::render
