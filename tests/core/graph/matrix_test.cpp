/*
 * Fixes the rules for combining effective permissions, from one permission up to a whole matrix. A
 * set holds one permission per privilege, a cell is such a set, and a matrix maps rows to columns
 * to cells. Merging a row merges its cells, and merging a cell merges permissions privilege by
 * privilege. Equal modes join their reasons, while differing modes let the incoming permission
 * win, so the order of merges matters.
 */
#include "core/graph/matrix.hpp"

#include <gtest/gtest.h>

#include <string>

#include "graph_fixtures.hpp"

namespace corbel::core::access_graph {
namespace {

EffectivePermission ep(const std::string& privilege, PermissionMode mode,
                       std::vector<std::string> reasons) {
  return EffectivePermission(privilege, std::move(mode), std::move(reasons));
}

// Parsing accepts any of these texts: what is neither allow nor deny becomes an other mode holding
// the lower-cased text. Even "none" and the empty string end up there.
TEST(PermissionModeFromStr, LowerCasesAndNeverYieldsNone) {
  struct Case {
    std::string text;
    PermissionMode mode;
  };
  // The accented literals are split in two because a hex escape takes in every hex digit that
  // follows, and the next letter, C, is one. The pair C3 89 must become C3 A9, which lower-casing
  // ASCII alone would not do.
  const std::vector<Case> cases = {
      {"allow", PermissionMode::allow()},
      {"ALLOW", PermissionMode::allow()},
      {"DeNy", PermissionMode::deny()},
      {"Read", PermissionMode::other_mode("read")},
      {"", PermissionMode::other_mode("")},
      {"none", PermissionMode::other_mode("none")},
      {"\xC3\x89"
       "CRIRE",
       PermissionMode::other_mode("\xC3\xA9"
                                  "crire")},  // full Unicode mapping
  };
  for (const auto& c : cases) EXPECT_EQ(PermissionMode::from_str(c.text), c.mode) << c.text;
}

// With equal modes the incoming reasons are appended and repeats are kept: {a} and {b, a} give {a,
// b, a}. With differing modes the incoming mode and reasons replace the old ones, so the deny
// leaves just {c}.
TEST(EffectivePermissionMerge, ModesDecide) {
  auto p = ep("SELECT", PermissionMode::allow(), {"a"});
  p.merge(ep("SELECT", PermissionMode::allow(), {"b", "a"}));
  EXPECT_EQ(p, ep("SELECT", PermissionMode::allow(), {"a", "b", "a"}));

  p.merge(ep("SELECT", PermissionMode::deny(), {"c"}));
  EXPECT_EQ(p, ep("SELECT", PermissionMode::deny(), {"c"}));

  // Two other modes with different texts count as different modes, so this replaces rather than
  // appends.
  auto o = ep("SELECT", PermissionMode::other_mode("x"), {"a"});
  o.merge(ep("SELECT", PermissionMode::other_mode("y"), {"b"}));
  EXPECT_EQ(o, ep("SELECT", PermissionMode::other_mode("y"), {"b"}));

  // The copy shows that a merge across privileges throws before it changes the target.
  auto before = ep("SELECT", PermissionMode::allow(), {"a"});
  auto target = before;
  auto chain =
      testing::error_messages([&] { target.merge(ep("INSERT", PermissionMode::deny(), {"b"})); });
  EXPECT_EQ(chain, std::vector<std::string>{"effective permission privileges didn't match"});
  EXPECT_EQ(target, before);
}

// insert refuses a privilege that is already present and keeps the stored permission, so the mode
// is still allow after the second call. Overwriting takes replace.
TEST(EffectivePermissionSetTest, OnePerPrivilege) {
  EffectivePermissionSet set;
  EXPECT_TRUE(set.insert(ep("SELECT", PermissionMode::allow(), {"a"})));
  EXPECT_FALSE(set.insert(ep("SELECT", PermissionMode::deny(), {"b"})));
  EXPECT_EQ(set.size(), 1u);
  EXPECT_EQ(set.find("SELECT")->mode, PermissionMode::allow());
  set.replace(ep("SELECT", PermissionMode::deny(), {"b"}));
  EXPECT_EQ(set.find("SELECT")->mode, PermissionMode::deny());
  // Equality looks at the whole permission, in any order.
  EffectivePermissionSet x{ep("A", PermissionMode::allow(), {}),
                           ep("B", PermissionMode::deny(), {})};
  EffectivePermissionSet y{ep("B", PermissionMode::deny(), {}),
                           ep("A", PermissionMode::allow(), {})};
  // Has the same privileges as x but another mode for B, so comparing privileges alone would
  // wrongly find them equal.
  EffectivePermissionSet z{ep("B", PermissionMode::allow(), {}),
                           ep("A", PermissionMode::allow(), {})};
  EXPECT_EQ(x, y);
  EXPECT_NE(x, z);
}

// Deny has no precedence here: whichever permission is merged last wins, as the two opposite cases
// show. Privileges found on one side only are carried over.
TEST(MatrixMerge, CellsMergeByPrivilege) {
  struct Case {
    std::string label;
    EffectivePermissionSet existing;
    EffectivePermissionSet incoming;
    EffectivePermissionSet expected;
  };
  const std::vector<Case> cases = {
      {"same mode keeps both reasons",
       {ep("SELECT", PermissionMode::allow(), {"a"})},
       {ep("SELECT", PermissionMode::allow(), {"b"})},
       {ep("SELECT", PermissionMode::allow(), {"a", "b"})}},
      {"deny after allow wins",
       {ep("SELECT", PermissionMode::allow(), {"a"})},
       {ep("SELECT", PermissionMode::deny(), {"b"})},
       {ep("SELECT", PermissionMode::deny(), {"b"})}},
      {"allow after deny wins",
       {ep("SELECT", PermissionMode::deny(), {"b"})},
       {ep("SELECT", PermissionMode::allow(), {"a"})},
       {ep("SELECT", PermissionMode::allow(), {"a"})}},
      {"other privileges are kept",
       {ep("SELECT", PermissionMode::allow(), {})},
       {ep("INSERT", PermissionMode::deny(), {})},
       {ep("SELECT", PermissionMode::allow(), {}), ep("INSERT", PermissionMode::deny(), {})}},
  };
  for (const auto& c : cases) {
    // The merge works in place and the cases are const, so it needs a copy.
    EffectivePermissionSet cell = c.existing;
    merge_effective_permission_cells(cell, c.incoming);
    EXPECT_EQ(cell, c.expected) << c.label;
  }
}

// A row or column not seen before is inserted as given, while an existing cell is merged into.
// Here "t1" starts empty and gains SELECT from the second merge, which also adds "t2".
TEST(MatrixMerge, RowsAndColumns) {
  EffectivePermissionMatrix<std::string, std::string> m;
  merge_effective_permission_row<std::string, std::string>(m, "u", {{"t1", {}}});
  ASSERT_EQ(m.at("u").size(), 1u);
  EXPECT_TRUE(m.at("u").at("t1").empty());  // inserted unchanged, empty cells included

  merge_effective_permission_row<std::string, std::string>(
      m, "u",
      {{"t1", {ep("SELECT", PermissionMode::allow(), {"r"})}},
       {"t2", {ep("USAGE", PermissionMode::allow(), {})}}});
  merge_effective_permission_row<std::string, std::string>(
      m, "v", {{"t2", {ep("USAGE", PermissionMode::deny(), {})}}});
  EXPECT_EQ(m.at("u").at("t1"),
            (EffectivePermissionSet{ep("SELECT", PermissionMode::allow(), {"r"})}));

  // Both rows have "t2", with allow for "u" and deny for "v", so the column is keyed by row.
  auto column = get_effective_permission_column(m, std::string("t2"));
  ASSERT_EQ(column.size(), 2u);
  EXPECT_EQ(column.at("u").get().find("USAGE")->mode, PermissionMode::allow());
  // The column points into m, so it must not be used after m or the cell is gone.
  EXPECT_EQ(&column.at("v").get(), &m.at("v").at("t2"));  // a reference, not a copy
  // Rows without the requested column are left out, so an unknown column gives an empty result,
  // not an error.
  EXPECT_TRUE(get_effective_permission_column(m, std::string("nothing")).empty());
}

}  // namespace
}  // namespace corbel::core::access_graph
